#include "engine/server/server_scheduler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <malloc.h>
#include <memory>

#include "engine/server/managed_server.h"
#include "engine/status/server_status_tracker.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/ado_record_set.h"
#include "foundation/cwolk_exception.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/log.h"
#include "foundation/rux_database_interface.h"
#include "foundation/text_helpers.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/locale/locale.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"

namespace {
thread_local int t_iWorkerIndex = -1;
}  // namespace

int ServerScheduler::CurrentWorkerIndex() { return t_iWorkerIndex; }

ServerScheduler& GetServerScheduler() {
  static ServerScheduler scheduler;
  return scheduler;
}

ServerScheduler::ServerScheduler() = default;

ServerScheduler::~ServerScheduler() {
  // Only stray workers are stopped here; Destroy has deleted the servers of a started
  // scheduler, and the list's owners delete what is left.
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    m_bStop = true;
  }
  m_StopCv.notify_all();
  m_InUseCv.notify_all();
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
}

namespace {
std::atomic<long long> g_llCatalogMapBytes{ServerScheduler::kCatalogMapBytes};
}  // namespace

void ServerScheduler::SetCatalogMapBytes(long long bytes) { g_llCatalogMapBytes.store(bytes); }

long long ServerScheduler::GetCatalogMapBytes() { return g_llCatalogMapBytes.load(); }

bool ServerScheduler::Start() {
  std::lock_guard<std::mutex> life(m_LifeMutex);
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    if (m_bDestroyed) return false;
    m_bStopCreated = true;
    m_bStop = false;
  }
  const long long mapBytes = GetCatalogMapBytes();
  if (platform::database::CatalogHandle::MappedBytes() != mapBytes) {
    platform::database::CatalogHandle::SetMappedBytes(mapBytes);
    // Idle handles opened with another map would be the workers' first.
    platform::database::HandlePool::ReleaseIdle();
  }
  if (!LoadServers()) return false;
  return StartWorkers();
}

bool ServerScheduler::StartWorkersForTest() {
  std::lock_guard<std::mutex> life(m_LifeMutex);
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    if (m_bDestroyed) return false;
    m_bStopCreated = true;
    m_bStop = false;
  }
  return StartWorkers();
}

int ServerScheduler::AutomaticWorkerCount(int processors, int servers) {
  processors = std::max(1, processors);
  const int byServers = std::min(processors * 5, servers / 12 + 2);
  return std::min(kMaxWorkers, std::max(processors + 2, byServers));
}

// The caller holds m_LifeMutex.
bool ServerScheduler::StartWorkers() {
  int processors = m_iProcessorsOverride > 0
                       ? m_iProcessorsOverride
                       : static_cast<int>(platform::process::UsableProcessors());
  int servers = 0;
  {
    GateLockGuard list(m_ListLock);
    m_tNextStatusReport = GetTimeNow() + kStatusReportSeconds;
    servers = static_cast<int>(m_ServerList.size());
  }
  const auto setting = platform::registry::ReadDword(
      platform::registry::KeyPath(HKEY_LOCAL_MACHINE_TEXT, kProductRegistryKey), kWorkerThreadsValue);
  const bool set = setting && *setting > 0;
  int n = set ? static_cast<int>(std::min<uint32_t>(*setting, kMaxWorkers)) : AutomaticWorkerCount(processors, servers);
  // The loader count and the workers in use must be known before a worker makes its first pass.
  m_iLoaders = std::max(1, n / 2);
  m_iFewestInUse = set ? n : std::min(n, processors + 2);
  m_iMostInUse = n;
  m_iInUse = n;
  m_tLastLate = GetTimeNow();
  for (int i = 0; i < n; ++i) {
    try {
      m_threads.emplace_back(&ServerScheduler::WorkerThread, this, i);
    } catch (const std::exception&) {
      m_iThreads = i;
      {
        std::lock_guard<std::mutex> guard(m_StopMutex);
        m_bStop = true;
      }
      m_StopCv.notify_all();
      m_InUseCv.notify_all();
      JoinWorkers();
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
    for (long i = 0; i < count; ++i) {
      auto server = std::make_unique<ManagedServer>(rs.GetFieldValue("Server_Serial"));
      server->SetDeviceKey(rs.GetFieldInt("TAV_Device_Key"));
      server->SetCorvaneDeviceKey(rs.GetFieldInt("Corvane_Device_Key"));
      server->SetServerName(rs.GetFieldValue("Server_Name"));
      server->SetServerIp(rs.GetFieldValue("Server_IP"));
      server->SetMode(rs.GetFieldInt("Mode_Of_Operation"));
      server->SetSampleSeconds(rs.GetFieldInt("Sample_Seconds"));
      server->SetAnalysisSamplesSetting(rs.GetFieldInt("Analysis_Samples"));
      server->SetKeepMonitoring(true);
      {
        // One server per serial: a serial listed twice (two discovered rows), or one a page
        // brought online while the start was loading, would otherwise get two objects that
        // share their enclosure shares, and the first destroyed would free the other's.
        GateLockGuard list(m_ListLock);
        if (FindServerBySerial(server->GetSerial()) == nullptr) AddServer(std::move(server));
      }
      rs.MoveNext();
    }
  }
  rs.Close();
  db.CloseConnection();
  return true;
}

ManagedServer* ServerScheduler::AddServer(std::unique_ptr<ManagedServer> server) {
  ManagedServer* view = server.get();
  {
    GateLockGuard list(m_ListLock);
    // Destroy marks the scheduler before it empties the list under this lock: a server a
    // page request adds during or after the stop would otherwise stay in the list and be
    // destroyed with the scheduler at the program's exit, after the enclosure registry,
    // the database stand-in and the log it still reaches.
    bool destroyed;
    {
      std::lock_guard<std::mutex> guard(m_StopMutex);
      destroyed = m_bDestroyed;
    }
    if (!destroyed) m_ServerList.push_back(std::move(server));
  }
  if (server != nullptr) {
    Log("AddServer() - the engine is stopping; " + server->GetServerName() + " is not added");
    return nullptr;  // the refused server is destroyed here, while everything it reaches lives
  }
  WakeOneWorker();
  return view;
}

void ServerScheduler::WakeOneWorker() {
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    // Only a waiting worker can take a wake-up; none is kept for later.
    if (m_iWakeups >= m_iIdleWorkers) return;
    ++m_iWakeups;
  }
  m_StopCv.notify_one();
}

bool ServerScheduler::IdleWait(std::time_t now, std::time_t until) {
  using namespace std::chrono;
  auto wait = milliseconds(m_iIdleWaitMs);
  if (until > now) {
    // Due at the start of second `until`: the whole seconds left less the part of this
    // second already gone.
    const auto sinceEpoch = system_clock::now().time_since_epoch();
    const auto intoSecond = duration_cast<milliseconds>(sinceEpoch - duration_cast<seconds>(sinceEpoch));
    wait = std::min(wait, seconds(until - now) - intoSecond);
  }
  wait = std::max(wait, milliseconds(1));
  std::unique_lock<std::mutex> lock(m_StopMutex);
  ++m_iIdleWorkers;
  const bool woken = m_StopCv.wait_for(lock, wait, [this] { return m_bStop || m_iWakeups > 0; });
  --m_iIdleWorkers;
  if (woken && !m_bStop) --m_iWakeups;
  m_iWakeups = std::min(m_iWakeups, m_iIdleWorkers);
  return !m_bStop;
}

bool ServerScheduler::WaitOutOfUse(int index) {
  std::unique_lock<std::mutex> lock(m_StopMutex);
  m_InUseCv.wait(lock, [&] { return m_bStop || index < m_iInUse.load(); });
  return !m_bStop;
}

void ServerScheduler::NoteLatePick(std::time_t now, bool takeOneMore) {
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    m_tLastLate = now;
    if (!takeOneMore || m_iInUse.load() >= m_iMostInUse) return;
    ++m_iInUse;
  }
  m_InUseCv.notify_all();
}

bool ServerScheduler::LeaveUse(int index, std::time_t now) {
  const int fixedKeep = m_iKeepInUseOverride.load();
  const int keep = fixedKeep >= 0 ? fixedKeep : std::max(kKeepInUseSeconds, 2 * m_iLongestInterval.load());
  std::lock_guard<std::mutex> guard(m_StopMutex);
  if (index != m_iInUse.load() - 1 || index < m_iFewestInUse || now - m_tLastLate < keep) return false;
  --m_iInUse;
  // One at a time: the count left has to carry a whole round of due times before the next
  // one goes.
  m_tLastLate = now;
  return true;
}

int ServerScheduler::GetServerCount() const { return static_cast<int>(m_ServerList.size()); }

ManagedServer* ServerScheduler::GetServer(int index) const {
  if (index < 0 || index >= static_cast<int>(m_ServerList.size())) return nullptr;
  return m_ServerList[index].get();
}

ManagedServer* ServerScheduler::FindServerBySerial(const std::string& serial) const {
  for (const auto& s : m_ServerList)
    if (s != nullptr && s->GetSerial() == serial) return s.get();
  return nullptr;
}

std::unique_ptr<ManagedServer> ServerScheduler::RemoveServer(ManagedServer* server) {
  auto it = std::find_if(m_ServerList.begin(), m_ServerList.end(),
                         [server](const std::unique_ptr<ManagedServer>& s) { return s.get() == server; });
  if (it == m_ServerList.end()) return nullptr;
  std::unique_ptr<ManagedServer> owned = std::move(*it);
  m_ServerList.erase(it);
  return owned;
}

void ServerScheduler::DisposeServers(std::vector<std::unique_ptr<ManagedServer>>& removed) {
  for (auto& server : removed) {
    server->GetStatusTracker().RemovePublishedStatus();
    server.reset();  // its Reset writes the status rows and deletes its tree file
  }
  removed.clear();
}

bool ServerScheduler::StopRequested() {
  std::lock_guard<std::mutex> guard(m_StopMutex);
  return m_bStop;
}

void ServerScheduler::WorkerThread(int index) {
  t_iWorkerIndex = index;
  int position = -1;  // just before the first entry
  bool wasIdle = false;
  for (;;) {
    if (StopRequested()) return;
    const int inUse = m_iInUse.load();
    if (index >= inUse) {
      if (!WaitOutOfUse(index)) return;
      continue;
    }
    const bool loader = index < std::max(1, inUse / 2);
    std::vector<std::unique_ptr<ManagedServer>> removed;
    std::vector<std::string> report;
    ManagedServer* picked = nullptr;
    std::time_t now, nextDue = 0, nextReport;
    bool loadsWaiting = false;
    {
      GateLockGuard list(m_ListLock);
      now = GetTimeNow();
      if (now >= m_tNextStatusReport) {
        report = StatusReportLines(now);
        m_tNextStatusReport = now + kStatusReportSeconds;
      }
      nextReport = m_tNextStatusReport;
      picked = PickServer(loader, position, now, nextDue, loadsWaiting, removed);
    }
    // The log file is written after the list is free again.
    for (const std::string& line : report) Log(line);
    DisposeServers(removed);
    if (picked == nullptr) {
      wasIdle = true;
      // Not while loads wait for the loaders: their count follows the workers in use.
      if (!loadsWaiting && LeaveUse(index, now)) continue;
      IdleWait(now, nextDue != 0 ? std::min(nextDue, nextReport) : nextReport);
      continue;
    }
    const std::time_t due = picked->GetNextRunTime();
    if (due > 0 && now > due) NoteLatePick(now, now - due >= kLateSeconds);
    // More servers may be due than workers awake: the next idle one looks too.
    if (wasIdle) WakeOneWorker();
    wasIdle = false;
    RunServer(picked, now);
  }
}

ManagedServer* ServerScheduler::PickServer(bool loader, int& position, std::time_t now, std::time_t& nextDue,
                                           bool& loadsWaiting,
                                           std::vector<std::unique_ptr<ManagedServer>>& removed) {
  const int count = static_cast<int>(m_ServerList.size());
  for (int looked = 0; looked < count && !m_ServerList.empty(); ++looked) {
    int size = static_cast<int>(m_ServerList.size());
    position = (position + 1) % size;
    ManagedServer* server = m_ServerList[position].get();
    if (server == nullptr) continue;
    // A monitored server whose time has not come is passed without its lock: with thousands
    // of servers, each pass would otherwise take and drop every one of their locks.
    const std::time_t next = server->GetNextRunTime();
    if (next > now && server->IsKeepMonitoring()) {
      if (nextDue == 0 || next < nextDue) nextDue = next;
      continue;
    }
    if (!server->TryLock()) continue;
    GateLockGuard hold(server->GetLock(), GateLockGuard::kAdopt);
    if (!server->IsKeepMonitoring()) {
      // Closed, nobody waits on it; page lookups only try it under the list lock, so once
      // unlinked nobody can reach it again.
      if (server->CloseLock()) {
        removed.push_back(RemoveServer(server));
        // The next entry moved into this place.
        --position;
      }
      continue;
    }
    if ((loader && server->IsDueForLoad(now)) || server->IsDueForSample(now)) {
      hold.Release();
      return server;
    }
    if (!loader && server->IsDueForLoad(now)) loadsWaiting = true;
    // A busy server is skipped above: its worker looks again after the cycle. A past time
    // here is a load this worker may not take.
    const std::time_t later = server->GetNextRunTime();
    if (later > now && (nextDue == 0 || later < nextDue)) nextDue = later;
  }
  return nullptr;
}

void ServerScheduler::RunServer(ManagedServer* server, std::time_t now) {
  GateLockGuard hold(server->GetLock(), GateLockGuard::kAdopt);
  const std::string name = server->GetServerName();
  if (!server->OpenSNMP()) {
    LogDetail(name, "OpenSNMP() failed.");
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
      if (!server->HandleCriticalError(false) && server->GetNextRunTime() <= GetTimeNow())
        server->Reschedule(5);
    } catch (...) {
      server->Reschedule(60);
    }
  } else if (server->GetState() != server->GetPreviousState()) {
    LogServerState(name, server->GetState());
  }
  server->CloseSNMP();
  const int interval = server->GetSampleSeconds();
  for (int longest = m_iLongestInterval.load(); interval > longest;)
    if (m_iLongestInterval.compare_exchange_weak(longest, interval)) break;
}

std::vector<std::string> ServerScheduler::StatusReportLines(std::time_t now) const {
  int servers = static_cast<int>(m_ServerList.size());
  int waiting = 0, immediate = 0;
  std::time_t latest = 0, earliestWaiting = 0;
  std::string latestName, earliestName;
  bool haveLatest = false;
  for (const auto& s : m_ServerList) {
    if (s == nullptr) continue;
    // Only fields readable without the server's lock: a worker may be in its cycle.
    std::time_t t = s->GetNextRunTime();
    if (!haveLatest || t > latest) {
      latest = t;
      latestName = s->GetReportName();
      haveLatest = true;
    }
    if (t < now) {
      if (t == 0) {
        ++immediate;
      } else {
        if (waiting == 0 || t < earliestWaiting) {
          earliestWaiting = t;
          earliestName = s->GetReportName();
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
  std::vector<std::string> lines{line};
  if (waiting > 0 && earliestWaiting + 1 < now)
    lines.push_back("Service status: " + earliestName + " has been waiting " +
                    std::to_string(now - earliestWaiting) + " seconds");
  return lines;
}

void ServerScheduler::JoinWorkers() {
  for (auto& t : m_threads)
    if (t.joinable()) t.join();
  m_threads.clear();
}

void ServerScheduler::OnStopThreads(size_t count, const std::function<void(size_t)>& work) {
  // Each piece waits mostly on the disk (a file synced, its old blocks discarded, a commit):
  // one after another, ten thousand servers took over a minute to delete.
  std::atomic<long> left{static_cast<long>(count)};
  auto some = [&] {
    for (long i; (i = left.fetch_sub(1)) > 0;) work(static_cast<size_t>(i - 1));
  };
  const size_t helpers = std::min<size_t>(kStopThreads - 1, count / kPiecesPerStopThread);
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(some);
    } catch (const std::exception&) {
      break;  // the threads made so far and this one do it all
    }
  }
  some();
  for (auto& t : threads) t.join();
}

void ServerScheduler::DeleteServers(std::vector<std::unique_ptr<ManagedServer>>& servers) {
  // A server's deletion writes its status and detaches it from each enclosure it shared.
  // Servers share nothing else their deletion touches without its lock (workers already
  // delete deactivated ones side by side), so a few threads delete them, from the last on.
  // The enclosures' refreshes are held meanwhile: each tree file is written once, after
  // its last server left, not once for each of them.
  NSEnclosureRegistry& registry = GetNSEnclosureRegistry();
  registry.SetRefreshesHeld(true);
  OnStopThreads(servers.size(), [&servers](size_t i) { servers[i].reset(); });
  servers.clear();
  registry.SetRefreshesHeld(false);
  const std::vector<NSEncl*> enclosures = registry.Enclosures();
  OnStopThreads(enclosures.size(), [&enclosures](size_t i) {
    GateLockGuard hold(enclosures[i]->GetLock());
    if (hold) enclosures[i]->RefreshIfHeld();
  });
  // No server is left to see them: they go with the trees (their tree files stay written).
  registry.ReleaseAll();
}

void ServerScheduler::Destroy() {
  bool logOn = Log("Destroy() called");
  // A Start still loading sees the stop before it creates its workers' successors.
  {
    std::lock_guard<std::mutex> guard(m_StopMutex);
    m_bDestroyed = true;
    m_bStop = true;
  }
  m_StopCv.notify_all();
  m_InUseCv.notify_all();
  std::lock_guard<std::mutex> life(m_LifeMutex);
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
  }
  Log("Destroy() - Set Event succedeed - waiting for all threads to finish");
  JoinWorkers();
  Log("Destroy() - Wait for multiple objects returned");
  std::vector<std::unique_ptr<ManagedServer>> servers;
  {
    GateLockGuard list(m_ListLock);
    servers.swap(m_ServerList);
  }
  std::vector<int32_t> keys;
  keys.reserve(servers.size());
  for (int i = static_cast<int>(servers.size()) - 1; i >= 0; --i) {
    ManagedServer* server = servers[i].get();
    if (server == nullptr) continue;
    // A page handler may still hold the server: wait for it. Out of the list, no other one
    // can reach it afterwards.
    GateLockGuard hold(server->GetLock());
    if (logOn)
      Log(server->GetServerName() + " at index " + std::to_string(i) + ": deleting server from the list");
    keys.push_back(server->GetStatusTracker().GetCorvaneDeviceKey());
  }
  // Every server's row in batches, not a transaction of its own each.
  bool withdrawn = false;
  try {
    withdrawn = ServerStatusTracker::RemovePublishedStatusOfAll(keys);
  } catch (const CWOLKException&) {
    // An unreadable settings file: the stop goes on.
  }
  // Out of reach of every other thread now (each lock was taken above after the unlinking).
  if (withdrawn)
    for (const auto& server : servers)
      if (server != nullptr) server->GetStatusTracker().SetWithdrawnAtStop();
  DeleteServers(servers);
  // The catalog handles the workers left idle keep their prepared statements and page
  // caches; kept across a stop, each start added its own to them.
  platform::database::HandlePool::ReleaseIdle();
  // The servers' trees were made by many workers in as many heaps; freed, their pages stay
  // with the process until handed back, and a start that follows would add its own to them.
  malloc_trim(0);
  Log("Destroy() - ServerList cleared - calling ClearAllStatus");
  std::lock_guard<std::mutex> guard(m_StopMutex);
  m_bStopCreated = false;
}
