/*
 * Runs a pool of worker threads over one shared list of monitored servers. Start loads the list
 * from the database and creates the workers; each worker goes round the list from its own
 * position, takes a server that is due, works on it and moves on. m_ListLock covers the search and
 * changes to the list, while the server's own lock is taken in PickServer and kept until RunServer
 * has finished, so the list is free during the slow work. m_StopMutex, m_StopCv and m_bStop end
 * the idle waits, and Destroy joins the workers before it deletes the servers.
 */
#include "engine/core/server_scheduler.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>

#include "engine/core/managed_server.h"
#include "engine/web/server_status_tracker.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "platform/locale/locale.h"

namespace {
// Stays -1 on threads that are not workers of the scheduler.
thread_local int t_iWorkerIndex = -1;
}  // namespace

int ServerScheduler::CurrentWorkerIndex() { return t_iWorkerIndex; }

ServerScheduler& GetServerScheduler() {
  static ServerScheduler scheduler;
  return scheduler;
}

ServerScheduler::ServerScheduler() = default;

ServerScheduler::~ServerScheduler() {
  // At process exit the servers are not deleted; only stray workers are stopped.
  {
    // The flag is changed under the mutex so that a worker between testing it and going to sleep
    // cannot miss the notification.
    std::lock_guard<std::mutex> guard(m_StopMutex);
    m_bStop = true;
  }
  m_StopCv.notify_all();
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
}

bool ServerScheduler::Start() {
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    // Destroy returns early unless this is set, so it comes before loading: when LoadServers
    // fails, a later Destroy still goes through. m_bStop is cleared because an earlier Destroy
    // leaves it true.
    m_bStopCreated = true;
    m_bStop = false;
  }
  if (!LoadServers()) return false;
  return StartWorkers();
}

bool ServerScheduler::StartWorkersForTest() {
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    m_bStopCreated = true;
    m_bStop = false;
  }
  return StartWorkers();
}

bool ServerScheduler::StartWorkers() {
  // hardware_concurrency may answer 0 when the count is unknown, which is raised to 1. Four
  // processors give 6 threads with 3 loaders; one processor gives 3 threads with 1 loader.
  int processors = m_iProcessorsOverride > 0
                       ? m_iProcessorsOverride
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int n = processors + 2;
  m_tNextStatusReport = GetTimeNow() + kStatusReportSeconds;
  // The loader count must be known before a worker makes its first pass.
  m_iLoaders = std::max(1, n / 2);
  for (int i = 0; i < n; ++i) {
    try {
      m_threads.emplace_back(&ServerScheduler::WorkerThread, this, i);
    } catch (const std::exception&) {
      // Thread creation failed at index i. Destroy stops and joins the workers already running and
      // deletes the loaded servers, so a false result leaves no half-sized pool behind.
      m_iThreads = i;
      Destroy();
      return false;
    }
  }
  m_iThreads = n;
  if (Log(platform::locale::CurrentName()))
    Log(std::to_string(m_iThreads) + " threads (" + std::to_string(m_iLoaders) + " loaders) created");
  return true;
}

bool ServerScheduler::LoadServers() {
  RUXDatabaseInterface db;
  try {
    if (!db.OpenConnection()) return false;
  } catch (const CWOLKException&) {
    return false;
  }
  AdoRecordSet rs = db.ExeGetRecordSet(
      "SELECT m.TAV_Device_Key, d.Corvane_Device_Key, m.Server_Serial, d.Server_Name, "
      "d.Server_IP, m.Mode_Of_Operation, m.Sample_Seconds, m.Analysis_Samples "
      "FROM TAV_Monitored_Servers m, TAV_Discovered_Servers d "
      "WHERE m.Server_Serial = d.Server_Serial AND m.Is_Monitored = 1 AND m.Currently_Discovered=1");
  {
    long count = rs.GetRecordCount();
    // The count is read once and the rows are walked with MoveNext. No rows is not an error: the
    // workers then start on an empty list.
    for (long i = 0; i < count; ++i) {
      auto* server = new ManagedServer(rs.GetFieldValue("Server_Serial"));
      server->SetDeviceKey(rs.GetFieldInt("TAV_Device_Key"));
      server->SetCorvaneDeviceKey(rs.GetFieldInt("Corvane_Device_Key"));
      server->SetServerName(rs.GetFieldValue("Server_Name"));
      server->SetServerIp(rs.GetFieldValue("Server_IP"));
      server->SetMode(rs.GetFieldInt("Mode_Of_Operation"));
      server->SetSampleSeconds(rs.GetFieldInt("Sample_Seconds"));
      server->SetAnalysisSamplesSetting(rs.GetFieldInt("Analysis_Samples"));
      // Must be set before the server enters the list, because PickServer removes and deletes a
      // server whose flag is false.
      server->SetKeepMonitoring(true);
      AddServer(server);
      rs.MoveNext();
    }
  }
  rs.Close();
  db.CloseConnection();
  return true;
}

bool ServerScheduler::AddServer(ManagedServer* server) {
  m_ListLock.Lock();
  m_ServerList.push_back(server);
  m_ListLock.Unlock();
  return true;
}

int ServerScheduler::GetServerCount() const { return static_cast<int>(m_ServerList.size()); }

ManagedServer* ServerScheduler::GetServer(int index) const {
  if (index < 0 || index >= static_cast<int>(m_ServerList.size())) return nullptr;
  return m_ServerList[index];
}

ManagedServer* ServerScheduler::FindServerBySerial(const std::string& serial) const {
  for (ManagedServer* s : m_ServerList)
    if (s != nullptr && s->GetSerial() == serial) return s;
  return nullptr;
}

// Takes no lock itself: PickServer and Destroy call it with m_ListLock already held. It only
// unlinks the pointer, and deleting stays with the caller.
bool ServerScheduler::RemoveServer(ManagedServer* server) {
  auto it = std::find(m_ServerList.begin(), m_ServerList.end(), server);
  if (it == m_ServerList.end()) return false;
  m_ServerList.erase(it);
  return true;
}

bool ServerScheduler::StopRequested() {
  std::lock_guard<std::mutex> guard(m_StopMutex);
  return m_bStop;
}

void ServerScheduler::WorkerThread(int index) {
  t_iWorkerIndex = index;
  // Loaders take loads as well as samples, the other workers only samples. Slow configuration
  // loads can therefore never occupy the whole pool.
  const bool loader = index < m_iLoaders;
  int position = -1;  // just before the first entry
  for (;;) {
    if (StopRequested()) return;
    m_ListLock.Lock();
    std::time_t now = GetTimeNow();
    // Tested under m_ListLock and moved on at once, so only one worker writes the report for each
    // period.
    if (now >= m_tNextStatusReport) {
      WriteStatusReport(now);
      m_tNextStatusReport = now + kStatusReportSeconds;
    }
    ManagedServer* picked = PickServer(loader, position, now);
    m_ListLock.Unlock();
    if (picked == nullptr) {
      std::unique_lock<std::mutex> lock(m_StopMutex);
      // Ends early on a stop; otherwise the list is searched again after m_iIdleWaitMs. After a
      // server was found there is no wait, so a backlog is worked off without pauses.
      m_StopCv.wait_for(lock, std::chrono::milliseconds(m_iIdleWaitMs), [this] { return m_bStop; });
      continue;
    }
    RunServer(picked, now);
  }
}

// Returns a due server still locked, which RunServer must unlock, or null after one round. The
// position is kept between calls, so each search begins behind the last entry looked at and
// servers early in the list get no preference. The caller holds m_ListLock.
ManagedServer* ServerScheduler::PickServer(bool loader, int& position, std::time_t now) {
  const int count = static_cast<int>(m_ServerList.size());
  // The emptiness test matters after a removal: without it, deleting the last server would lead to
  // a division by zero in the next step.
  for (int looked = 0; looked < count && !m_ServerList.empty(); ++looked) {
    int size = static_cast<int>(m_ServerList.size());
    position = (position + 1) % size;
    ManagedServer* server = m_ServerList[position];
    // TryLock instead of Lock: waiting here for a busy server would hold m_ListLock and stall the
    // other workers.
    if (server == nullptr || !server->TryLock()) continue;
    if (!server->IsKeepMonitoring()) {
      if (server->CloseLock()) {
        server->GetStatusTracker().RemovePublishedStatus();
        if (RemoveServer(server)) {
          server->Unlock();
          delete server;
          // The next entry moved into this place.
          --position;
        } else {
          server->Unlock();
        }
      } else {
        server->Unlock();
      }
      continue;
    }
    if ((loader && server->IsDueForLoad(now)) || server->IsDueForSample(now)) return server;
    server->Unlock();
  }
  return nullptr;
}

// Takes over the locked server and unlocks it on the early return as well as at the end.
void ServerScheduler::RunServer(ManagedServer* server, std::time_t now) {
  const std::string name = server->GetServerName();
  if (!server->OpenSNMP()) {
    LogDetail(name, "OpenSNMP() failed.");
    server->Unlock();
    return;
  }
  bool threw = false;
  try {
    server->DoWork(now);
  } catch (const CWOLKException&) {
    threw = true;
  } catch (const std::exception&) {
    threw = true;
  } catch (...) {
    threw = true;
  }
  if (threw) {
    LogDetail(name, "DoWork() threw an unhandled exception.");
    // One bad server must not spin a worker: the run counts as a failed step.
    try {
      // A next run time still in the past would make the server due again at once, so it is pushed
      // back unless HandleCriticalError dealt with it or DoWork had already set a later time.
      if (!server->HandleCriticalError(false) && server->GetNextRunTime() <= GetTimeNow())
        server->Reschedule(5);
    } catch (...) {
      server->Reschedule(60);
    }
  } else if (server->GetState() != server->GetPreviousState()) {
    LogServerState(name, server->GetState());
  }
  server->CloseSNMP();
  server->Unlock();
}

// Runs with m_ListLock held. With now at 1000 and run times 0, 990 and 1300 it counts one
// Immediate and one Waiting, names the last as scheduled in 300 seconds and the second as waiting
// for 10. A time equal to now enters neither count.
void ServerScheduler::WriteStatusReport(std::time_t now) {
  int servers = static_cast<int>(m_ServerList.size());
  int waiting = 0, immediate = 0;
  std::time_t latest = 0, earliestWaiting = 0;
  std::string latestName, earliestName;
  bool haveLatest = false;
  for (ManagedServer* s : m_ServerList) {
    if (s == nullptr) continue;
    std::time_t t = s->GetNextRunTime();
    if (!haveLatest || t > latest) {
      latest = t;
      latestName = s->GetServerName();
      haveLatest = true;
    }
    if (t < now) {
      if (t == 0) {
        ++immediate;
      } else {
        if (waiting == 0 || t < earliestWaiting) {
          earliestWaiting = t;
          earliestName = s->GetServerName();
        }
        ++waiting;
      }
    }
  }
  std::string line = "Service status: " + std::to_string(servers) + " Servers, " +
                     std::to_string(waiting) + " Waiting, " + std::to_string(immediate) +
                     " Immediate, 0 Allocs";
  if (haveLatest && latest > now + 1)
    line += ", " + latestName + " scheduled in " + std::to_string(latest - now) + " seconds";
  Log(line);
  if (waiting > 0 && earliestWaiting + 1 < now)
    Log("Service status: " + earliestName + " has been waiting " +
        std::to_string(now - earliestWaiting) + " seconds");
}

void ServerScheduler::JoinWorkers() {
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
}

void ServerScheduler::Destroy() {
  bool logOn = Log("Destroy() called");
  try {
    ServerStatusTracker tracker;
    tracker.ClearAllStatus();
  } catch (const CWOLKException&) {
    // An unreadable settings file: the stop goes on.
  }
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    if (!m_bStopCreated) {
      Log("Destroy() - Set Event failed - returning false");
      return;
    }
    m_bStop = true;
  }
  m_StopCv.notify_all();
  Log("Destroy() - Set Event succedeed - waiting for all threads to finish");
  // Must come before m_ListLock is taken: a worker needs that lock to finish its pass, so joining
  // while holding it would never end.
  JoinWorkers();
  Log("Destroy() - Wait for multiple objects returned");
  m_ListLock.Lock();
  // Goes backwards because RemoveServer erases entry i, which leaves the lower indexes unchanged.
  for (int i = static_cast<int>(m_ServerList.size()) - 1; i >= 0; --i) {
    ManagedServer* server = m_ServerList[i];
    if (server == nullptr) continue;
    // A page handler may still hold the server: wait for it before deleting.
    server->Lock();
    if (logOn) Log(server->GetServerName() + " at index " + std::to_string(i) + ": deleting server from the list");
    server->GetStatusTracker().RemovePublishedStatus();
    RemoveServer(server);
    server->Unlock();
    delete server;
  }
  m_ServerList.clear();
  m_ListLock.Unlock();
  Log("Destroy() - ServerList cleared - calling ClearAllStatus");
  std::lock_guard<std::mutex> guard(m_StopMutex);
  // A second Destroy without a new start now ends at the check above.
  m_bStopCreated = false;
}
