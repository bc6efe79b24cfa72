// What a write the engine tries again at every cycle until it goes through logs (the
// configuration's Latest_Static_Analysis row, a server's sampling interval in its
// TAV_Monitored_Servers row, the start's reset of the storage list's performance status, an
// enclosure's storage-list row): its failure, with the statement, at
// the first attempt of a spell of failures only, and the count of failed attempts once it is
// written. A catalog read-only for hours then costs the log two lines instead of the whole
// statement at every cycle. Owned by the one thread that makes the attempts at a time (a
// server's worker under the server's lock, an enclosure's analysis under the enclosure's
// lock, the engine start's retry thread).
#pragma once

#include <string>

class WriteRetryLog {
 public:
  // Whether the next attempt's failure is to be logged: none failed since the last success.
  // Set it on the attempt's database interface (SetFailuresLogged).
  bool LogsNextFailure() const { return m_iFailed == 0; }
  // After an attempt: a failure is counted; a success after failures logs
  // "<what> after N failed attempts" under the subject and starts a new count.
  void Attempted(bool written, const std::string& subject, const std::string& what);
  int FailedAttempts() const { return m_iFailed; }

 private:
  int m_iFailed = 0;  // failed attempts since the last success
};
