// One change of a subsystem's performance status, told to the management server: written as
// an XML event file into the product's htm folder, posted to the management server's event
// receiver on this machine and deleted again. Built by ServerStatusTracker::RaiseEvent on
// the worker thread that holds the server's lock, then handed to the EventPoster, whose
// thread posts and destroys it; posts pass one at a time through the engine's event-post
// lock, so the time-derived file name never collides.
#pragma once

#include <ctime>
#include <string>

#include "foundation/gate_lock.h"
#include "platform/web/kluv.h"

class PerformanceEvent {
 public:
  PerformanceEvent();
  ~PerformanceEvent();
  PerformanceEvent(const PerformanceEvent&) = delete;
  PerformanceEvent& operator=(const PerformanceEvent&) = delete;

  void SetSeverity(int severity) { m_iSeverity = severity; }
  void SetPreviousStatus(int status) { m_iPreviousStatus = status; }
  void SetOverallStatus(int status) { m_iOverallStatus = status; }
  void SetSourceAddress(const std::string& address) { m_sSourceAddress = address; }
  // Stores the name; when the product runs in Japanese the six subsystem names of the
  // server's tree are stored as their Japanese texts (UTF-8), any other name unchanged.
  void SetSubsystemName(const std::string& name);
  void SetExplanation(const std::string& text) { m_sExplanation = text; }

  // Writes the event file, posts it with its content type and category header line to the
  // receiver (with the web client's time-outs) and deletes it, all under the event-post
  // lock. False when the file could not be written or the receiver did not take the event
  // (no answer, or an answer other than 2xx).
  bool Post();
  // A fresh time-derived name, then the file; false when it cannot be written in full.
  bool WriteEventFile();
  void DeleteEventFile();
  // The name of an event written now: local month, day, year, hour, minute, second and
  // milliseconds as decimal texts without leading zeros, run together.
  std::string MakeFileName();
  static std::string MakeFileName(const std::tm& localTime, int milliseconds);
  // The 18 lines of the event file for an event that happened at `eventTime` (UTC
  // timestamp); inserted texts are escaped so the document stays well-formed.
  std::string GetEventText(std::time_t eventTime) const;

  // The web client's state callback: adds the category header line and keeps the answer's
  // status for Post. Answers 1 in every state.
  static int PostCallback(KLUVClient* client);

  // True when the product's Language setting is exactly "ja".
  static bool IsJapanese();
  // The one lock of the whole engine that makes writing, posting and deleting one event
  // file a single step. Taken after the server's own lock.
  static GateLock& GetEventPostLock();
  // The engine's web-server handle, given once after the server has started; the post is
  // made through it.
  static void SetWebServerHandle(KLUVHandle handle);

  const std::string& GetFileName() const { return m_sFileName; }
  const std::string& GetSubsystemName() const { return m_sSubsystemName; }
  const std::string& GetSourceAddress() const { return m_sSourceAddress; }
  const std::string& GetExplanation() const { return m_sExplanation; }

 private:
  std::string EventFilePath() const;

  std::string m_sFileName = "0";  // replaced when the file is written
  int m_iSeverity = 0;            // the subsystem's current PerformanceStatus
  int m_iPreviousStatus = 0;
  int m_iOverallStatus = 0;       // the server's current PerformanceStatus
  std::string m_sSubsystemName;
  std::string m_sSourceAddress;   // the server's IP address text
  std::string m_sExplanation;
  std::time_t m_tEventTime = 0;   // of the last written file
};
