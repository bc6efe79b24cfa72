// The serving threads of one web server and what they admit: each lane is a thread with its
// own instance of the web library that takes connections from the shared listening socket,
// reads their requests and writes their answers, and all lanes together keep the places
// (the connection ceiling, each address's cap, the reverse proxy's cap), the request time
// bounds, the newcomer rule at the ceiling and the memory that request bodies hold. Owned by
// the web server, which starts and stops it from its own thread; the request code runs on a
// lane's serving thread (through `Requests`) and on handler threads (Wake, the body budget).
#pragma once

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/web/web_server.h"

namespace platform::web {

class ServingLanes {
 public:
  using Clock = std::chrono::steady_clock;
  class Lane;

  // The web server's part: each call on the serving thread of the lane it names.
  class Requests {
   public:
    virtual ~Requests() = default;
    // A request line arrived: the request's own context, dropped by RequestEnded.
    virtual void* RequestBegins(Lane& lane, MHD_Connection* connection, const char* uri) = 0;
    // The library's access call for the request (its context in *requestContext); `method`
    // and `version` point into the head as the library holds it.
    virtual MHD_Result Access(Lane& lane, MHD_Connection* connection, const char* method, const char* version,
                              const char* uploadData, size_t* uploadDataSize, void** requestContext) = 0;
    virtual void RequestEnded(void* requestContext) = 0;
    // The request's client has gone, or the stop's time for answers is over: true when its
    // handler had not begun and never will, and the caller resumes the connection, whose
    // request then ends unanswered at the library's next call.
    virtual bool Abandon(void* requestContext) = 0;
    // On the first lane after each of its sweeps: work that is due off the serving threads.
    virtual void Swept() = 0;
  };

  // One open connection; made and dropped on its lane's serving thread, which alone uses it.
  struct Connection {
    MHD_Connection* handle = nullptr;
    uint64_t serial = 0;       // tells a connection from a later one at the same address in memory
    std::string address;
    bool proxy = false;        // counted under the reverse proxy's cap
    bool waiting = false;      // the client's turn: (the rest of) a request head or body is due
    bool cut = false;          // closed by us; its place is taken until the library has closed it
    bool begun = false;        // the current request's line has come
    bool accessed = false;     // the current request's head was handed to the request code
    bool served = false;       // a request of it was answered: it waits for the next one
    Clock::rep deadline = 0;   // while waiting: its key in the lane's queue
    Clock::time_point arrived;
    Clock::time_point since;   // when the current request's wait began
    size_t bodyBytes = 0;      // of the current request, so far
    size_t bodyExpected = 0;   // what its head announced (a chunked body: the bound)
    bool linger = false;       // refused: kept open past the library's close, see Linger
    int fd = -1;               // its socket, watched for the client's hang-up
    void* request = nullptr;   // the current request's context, from its line to its end
    bool headWhole = false;    // the current request's head was read: it is under way
    bool answering = false;    // an answer to the current request was queued
    bool told = false;         // at the stop: answered 503 or closed idle by the lane itself
  };

  // What a stop did with the connections it found, counted as their clients read it.
  struct StopCounts {
    unsigned underWay = 0;    // requests whose heads were whole when their lane saw the stop
    unsigned answered = 0;    // requests under way answered whole
    unsigned cutMidBody = 0;  // answers cut while their body was being written
    unsigned closedIdle = 0;  // connections between requests, closed
    unsigned refused = 0;     // answered 503 with Retry-After and closed
    unsigned left = 0;        // requests under way whose clients left before their answer
  };

  ServingLanes(const WebLimits& limits, Requests& requests);
  ~ServingLanes();  // stops
  ServingLanes(const ServingLanes&) = delete;
  ServingLanes& operator=(const ServingLanes&) = delete;

  // Takes over the bound socket, not yet listening, and starts `laneCount` lanes; false (all
  // undone) when one cannot start. They take no connection before Open.
  bool Start(int listenFd, const std::string& reverseProxy, unsigned laneCount);
  // The server's thread: the socket listens and the lanes take connections from now on;
  // false with errno when it cannot listen.
  bool Open();
  // Any thread: no connection is taken from now on. Those the kernel holds already are
  // answered 503 and closed, then the kernel refuses newcomers; of the connections open, the
  // ones between requests are closed, those whose head has not come are answered 503, and the
  // requests under way are served on (for `answersFor` at most) until EndUnderWay.
  void StopListening(std::chrono::milliseconds answersFor);
  // Any thread, after StopListening: what is still under way and answers nothing yet (a body
  // still coming, a handler at work) is answered 503; an answer being written goes on until
  // StopServing. Returns once every lane has done so and the connections closed by the
  // stop have ended (for `lingerFor` at most).
  void EndUnderWay(std::chrono::milliseconds lingerFor);
  StopCounts AtStop() const;
  // Ends the serving threads: no request starts after. Then the caller lets its handlers
  // end, and Close closes every connection and the listening socket.
  void StopServing();
  void Close();

  unsigned Ceiling() const { return m_ceiling; }
  WebOccupancy Places() const;

  // Body bytes in flight, of every connection together: false when `bytes` more would pass
  // the budget. Any thread.
  bool TakeBodyBytes(size_t bytes);
  // Whether `bytes` more would fit now, without taking them.
  bool BodyBytesFit(size_t bytes) const;
  void GiveBodyBytes(size_t bytes);
  // Whether enough bodies and connections ended since the last time it answered true (at
  // most once a second) that their freed memory is worth handing back to the system.
  bool MemoryToReturn();

  const WebLimits& Limits() const { return m_limits; }

  class Lane {
   public:
    explicit Lane(ServingLanes& lanes) : m_lanes(lanes) {}
    ServingLanes& Lanes() { return m_lanes; }
    // Any thread: wakes the serving thread (a resumed connection).
    void Wake();

    // The serving thread's, for its request code.
    const Connection* Find(MHD_Connection* connection) const;
    // The client's turn begins (or goes on) or ends: it is bounded in time while it is.
    void ClientsTurn(MHD_Connection* connection, bool clients);
    // The head announced `expected` body bytes (0: none).
    void BodyAnnounced(MHD_Connection* connection, size_t expected);
    // Body bytes came: each buys time.
    void BodyArrived(MHD_Connection* connection, size_t bytes);
    // Time that was not the client's (its credentials were checked meanwhile).
    void NotClientsTime(MHD_Connection* connection, Clock::duration time);
    // The connection is refused and closed while its client may still be sending: once the
    // library has closed it, its socket stays open a short while, ended for writing and its
    // incoming bytes read and dropped, so that the kernel sends no reset that would lose the
    // answer. Its place stays taken meanwhile.
    void Linger(MHD_Connection* connection);
    // Writes `status` (a refusal that closes) itself, for where the library may not queue an
    // answer (a body cut while it comes); the caller then ends the request.
    void Answer(MHD_Connection* connection, int status);
    // The request's head was read whole: it is under way.
    void HeadRead(MHD_Connection* connection);
    // An answer is queued for the current request.
    void Answering(MHD_Connection* connection);
    // A request that came after the stop is refused 503: counted, unless the lane refused
    // its connection already.
    void RefusedAtStop(MHD_Connection* connection);

   private:
    friend class ServingLanes;
    using WaitQueue = std::set<std::pair<Clock::rep, Connection*>>;
    struct Candidate {
      double owed;  // body bytes still to come a second, to keep within its bound
      MHD_Connection* handle;
      uint64_t serial;
      Clock::time_point since;  // its wait then: a connection served since is not this candidate
      bool proxy;
    };
    static constexpr double kNone = -1;

    // The library's calls, each on this lane's serving thread.
    static void Notify(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code);
    static void* RequestLine(void* cls, const char* uri, MHD_Connection* connection);
    static MHD_Result AccessCall(void* cls, MHD_Connection* connection, const char* url, const char* method,
                                 const char* version, const char* uploadData, size_t* uploadDataSize,
                                 void** requestContext);
    static void Completed(void* cls, MHD_Connection* connection, void** requestContext,
                          MHD_RequestTerminationCode code);
    static void LibraryLog(void* cls, const char* format, va_list args);

    bool StartLibrary();
    void ServeLoop();
    void AcceptNew();
    void Sweep();
    void SetWaiting(Connection& c, bool waiting);
    Connection* Record(MHD_Connection* connection);
    // Cuts the connection; with a 408 first when it was closed for its time bound, and a 503
    // with Retry-After when for a newcomer.
    // With `gone`, its client has closed: nothing is written.
    void Cut(Connection& c, bool timedOut, bool gone = false);
    // The connections that may give their place to a newcomer, worst first. Those younger
    // than the grace are left out, except with `atBound` those the library has read once.
    void Rank(bool atBound = false);
    // At the bound of sockets open, with newcomers waiting: closes at once the `wanted`
    // worst-ranked connections of this lane that owe bytes (fewer where it has fewer);
    // whether there is room now.
    bool MakeRoom(bool& ranked, int wanted);
    void PublishRanking();
    void PayOwedPlaces();
    void ReleaseClosed();
    // A newcomer taken only to be refused: a 503 with Retry-After, and closed.
    static void Refuse(int fd);
    // Reads a lingering socket; ends it at its end, or at `force`.
    void Drain(int fd, bool force);
    void EndLingersDue();
    void Listen(bool on);
    // The client of a connection has closed or reset it: closed now where nothing more can
    // come of it, or its request dropped where its handler has not begun.
    void HungUp(int fd, uint32_t events);
    void EndHungUp();
    // Closes by the lane itself at a stop, the client told first with a 503 (or, between
    // requests, nothing); the library closes the socket shortly and its end is read.
    void Tell(Connection& c, bool refuse);
    void SweepAtStop();
    void EndUnderWayHere();
    // The next of the ranking still to be had; none that owes nothing (a kept-alive
    // connection between requests).
    Connection* NextCandidate(bool proxyOnly);

    ServingLanes& m_lanes;
    MHD_Daemon* m_daemon = nullptr;
    std::thread m_serving;
    int m_wakeFd = -1;  // written to wake the serving thread
    int m_waitFd = -1;  // the serving thread waits here on the library's sockets, the listening one and m_wakeFd
    bool m_listening = false;
    Clock::time_point m_runStarted;  // of the library's last run: what came before it was read
    // The serving thread's own.
    std::unordered_map<MHD_Connection*, std::unique_ptr<Connection>> m_connections;
    Connection* m_startedNow = nullptr;     // the connection being added, once the library announced it
    std::vector<std::unique_ptr<Connection>> m_closed;  // released once the library has closed their sockets
    struct Lingering {
      Clock::time_point until;
      std::unique_ptr<Connection> record;  // released when the linger ends
      size_t drained = 0;
    };
    std::unordered_map<int, Lingering> m_lingering;  // by the kept socket
    WaitQueue m_waiting;
    std::unordered_map<int, Connection*> m_bySocket;  // the connections' sockets watched for a hang-up
    struct HangUp {
      uint64_t serial;
      MHD_Connection* handle;
      bool reset;  // nothing at all can be read or written any more
    };
    std::vector<HangUp> m_hungUp;  // looked at once the library has read what came before
    bool m_sweptAtStop = false;
    bool m_endedHere = false;
    bool m_endedCounted = false;
    std::vector<Candidate> m_ranking;  // worst first; taken from the front
    size_t m_taken = 0;                // how many of m_ranking are taken
    // Published for the lanes that choose where a place is freed: the worst candidate's
    // owed rate (of all and of the proxy's; kNone without one) and how many there are.
    std::atomic<double> m_worst{kNone};
    std::atomic<double> m_worstProxy{kNone};
    std::atomic<unsigned> m_candidates{0};
    std::atomic<unsigned> m_proxyCandidates{0};
    // When the first of the connections the last ranking left out for their grace passes it
    // (of all, and of the proxy's): from then on this lane has a candidate it has not ranked.
    std::atomic<Clock::rep> m_nextOld{std::numeric_limits<Clock::rep>::max()};
    std::atomic<Clock::rep> m_nextOldProxy{std::numeric_limits<Clock::rep>::max()};
    // Another lane took its share of the newcomers and left the rest to this one.
    std::atomic<bool> m_acceptAsked{false};
    // Places other lanes asked this one to free.
    std::atomic<unsigned> m_owed{0};
    std::atomic<unsigned> m_owedProxy{0};
  };

 private:
  enum class Admission { Refused, Admitted };
  // Reserves a place before a connection is taken from the listening socket (so that no
  // more sockets are ever open than the ceiling and its allowance); false at that bound.
  // With `sorting`, one of the last places, kept for sorting newcomers (see AcceptNew).
  bool Reserve(bool sorting = false);
  bool HasRoom(bool sorting = false) const;
  // Newcomers waiting in the kernel's queue of the listening socket.
  unsigned Queued() const;
  // Wakes the lane after `lane`, to take its share of the newcomers still waiting.
  void WakeAfter(const Lane& lane);
  // Whether another place for `address` would give it more than its share of the ceiling
  // among the addresses holding places (never for the reverse proxy, whose clients are many).
  bool HoldsItsShare(const std::string& address) const;
  // Out of descriptors: the spare one is given up for a moment to answer a newcomer of
  // `listenFd` 503 and close it; whether one was.
  bool RefuseWithSpare(int listenFd);
  // At a stop: every connection `listenFd` holds unaccepted is answered 503 and closed.
  void RefuseQueued(int listenFd);
  // Whether accept lately found no descriptor free and no connection has closed since.
  bool FilesShort() const;
  // The reserved place is the connection from `address`'s, or given back when its address
  // (or the proxy) is at its cap.
  Admission Admit(const std::string& address);
  void Unreserve();
  // The connection closed (or was refused by the library): its place is free.
  void Release(const Connection& c);
  void Released(const std::string& address, bool proxy, bool cut);
  void Cutting(bool proxy);
  // Asks the lanes whose candidates are worst to free the places over the ceiling (and the
  // proxy's cap) that are not being freed yet.
  void AskForPlaces();
  // Under m_countLock: the asking itself; the lanes to wake are added to `woken`.
  void AskForPlacesLocked(std::vector<Lane*>& woken);
  // A lane freed `cut` of the `owed` places asked of it; the rest are asked again later.
  void Settle(bool proxy, unsigned owed);
  bool IsProxy(const std::string& address) const { return !m_reverseProxy.empty() && address == m_reverseProxy; }

  struct Count {
    unsigned open = 0;
    unsigned asked = 0;    // asked of a lane, not yet cut
    unsigned cutting = 0;  // cut, not yet closed
  };

  const WebLimits m_limits;
  Requests& m_requests;
  unsigned m_ceiling = 0;
  unsigned m_proxyCeiling = 0;
  std::string m_reverseProxy;
  int m_listenFd = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_open{false};
  std::atomic<bool> m_closing{false};  // see StopListening
  std::atomic<bool> m_ending{false};   // see EndUnderWay
  std::atomic<long long> m_answersForMs{5000};  // see StopListening
  std::atomic<unsigned> m_lanesEnded{0};
  std::atomic<unsigned> m_toldOpen{0};   // connections the stop closed that the library has not yet
  // The stop's counts (see StopCounts).
  std::atomic<unsigned> m_stopUnderWay{0}, m_stopAnswered{0}, m_stopCut{0}, m_stopIdle{0}, m_stopRefused{0}, m_stopLeft{0};
  // A descriptor kept for answering newcomers while none is free (see RefuseWithSpare).
  std::mutex m_spareLock;
  int m_spareFd = -1;  // guarded by m_spareLock
  unsigned m_slack = 0;    // sockets over the ceiling, see ConnectionCeiling
  unsigned m_sorting = 0;  // of those, kept for sorting newcomers
  std::atomic<uint64_t> m_serials{0};
  std::atomic<Clock::rep> m_filesShortUntil{0};  // see FilesShort
  std::atomic<unsigned> m_lingerCount{0};         // sockets lingering, of every lane
  std::vector<std::unique_ptr<Lane>> m_lanes;

  mutable std::mutex m_countLock;  // guards the four below
  // Places reserved for a connection being taken from the listening socket: they bound the
  // sockets open, but ask for no place to be freed until the connection is admitted.
  unsigned m_reserved = 0;
  Count m_all;
  Count m_proxy;
  std::unordered_map<std::string, unsigned> m_perAddress;

  std::atomic<size_t> m_bodyBytes{0};
  std::atomic<size_t> m_bodyBytesGiven{0};
  std::atomic<unsigned> m_closedSince{0};
  std::atomic<Clock::rep> m_lastReturn{0};
};

}  // namespace platform::web
