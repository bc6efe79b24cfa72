// What the array-controller storage's load costs over the SNMP requests it makes. A
// generated agent (several controllers, each with enclosure buses, drives and logical
// drives) is served by the scripted manager inside this process, so no network is involved:
// - load: TesselStorageSubsystem::LoadConfig on an open session (its walks, value
//   conversions, catalog look-ups of drive and enclosure models, and the linking);
// - replay: the very GET and GET-NEXT requests that load made, recorded from the manager
//   and sent again, in order, straight through a fresh manager session to the same agent.
// Identifiers are parsed before the clock on the replay side; sessions are opened and the
// subsystem deleted outside the clock on both sides. The two sides run in interleaved
// rounds (their order alternating), so that a busy machine slows both alike; the median
// round counts, with the slowest and fastest.
//   storage_load_bench [CONTROLLERS] [DRIVES_PER_CONTROLLER] [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/framework/agent_version_info.h"
#include "engine/storage/array/tessel_storage_subsystem.h"
#include "foundation/snmp_session.h"
#include "platform/snmp/snmp_manager.h"
#include "tests/fakes/fake_snmp_manager.h"
#include "tests/fakes/test_installation.h"

namespace snmp = platform::snmp;
using Fake = tavtest::FakeSnmpManager;

namespace {

constexpr const char* kAgent = "10.0.0.90";
constexpr const char* kCommunity = "public";
const std::string kController = ".1.3.6.1.4.1.32473.3.2.2.1.1.";
const std::string kAccelerator = ".1.3.6.1.4.1.32473.3.2.2.2.1.";
const std::string kEnclosure = ".1.3.6.1.4.1.32473.8.2.1.1.";
const std::string kDrive = ".1.3.6.1.4.1.32473.3.2.5.1.1.";
const std::string kLogicalDrive = ".1.3.6.1.4.1.32473.3.2.3.1.1.";
constexpr int kBusesPerController = 3;
constexpr int kDrivesPerLogicalDrive = 5;

// Invented drive and enclosure model texts.
const char* kDriveModels[] = {"QRV146W7ZX", "QRV300W7ZX", "HMK072T2AL"};
const char* kEnclosureModels[] = {"TVE-RACK-12U320", "TVE-TOWER-8U160", "TVE-SHELF-14U320"};

std::string Col(const std::string& entry, int column, const std::string& suffix) {
  return entry + std::to_string(column) + suffix;
}

// Fills the agent: controllers 0..n-1 alternating models 24 and 25, in pairs sharing a
// slot; each with three enclosure buses, its drives spread over them, and logical drives
// over consecutive groups of drives (the last drive of a controller a spare, the one before
// it unassigned when the groups leave it over).
void GenerateAgent(Fake& fake, int controllers, int drivesPerController) {
  auto integer = [&](const std::string& oid, int32_t v) { fake.SetInteger(kAgent, kCommunity, oid, v); };
  auto text = [&](const std::string& oid, const std::string& v) { fake.SetText(kAgent, kCommunity, oid, v); };
  fake.SetText(kAgent, kCommunity, std::string(SnmpSession::kProbeOid) + ".0", "TAV agent");
  int osDisk = 0;
  for (int c = 0; c < controllers; ++c) {
    const std::string s = "." + std::to_string(c);
    const int slot = 2 + c / 2;
    integer(Col(kController, 1, s), c);
    integer(Col(kController, 2, s), c % 2 == 0 ? 24 : 25);
    integer(Col(kController, 5, s), slot);
    integer(Col(kController, 8, s), c % 2 == 0 ? 0 : slot);
    integer(Col(kController, 9, s), c % 2 == 0 ? 3 : 4);
    integer(Col(kController, 10, s), 2);
    integer(Col(kController, 16, s), 1);
    integer(Col(kController, 19, s), 1);
    integer(Col(kController, 21, s), kBusesPerController);
    integer(Col(kAccelerator, 2, s), 3);
    integer(Col(kAccelerator, 3, s), 131072);
    integer(Col(kAccelerator, 10, s), 131072);
    integer(Col(kAccelerator, 12, s), 262144);
    integer(Col(kAccelerator, 13, s), 25);
    integer(Col(kAccelerator, 14, s), 75);

    for (int b = 1; b <= kBusesPerController; ++b) {
      const std::string bs = s + "." + std::to_string(b);
      text(Col(kEnclosure, 4, bs), kEnclosureModels[(b - 1) % 3]);
      integer(Col(kEnclosure, 13, bs), 14);
      integer(Col(kEnclosure, 14, bs), 1);
      integer(Col(kEnclosure, 15, bs), 1);
    }

    const int groups = (drivesPerController - 1) / kDrivesPerLogicalDrive;
    for (int d = 0; d < drivesPerController; ++d) {
      const std::string ds = s + "." + std::to_string(d);
      const bool spare = d == drivesPerController - 1;
      const bool member = d < groups * kDrivesPerLogicalDrive;
      text(Col(kDrive, 3, ds), kDriveModels[d % 3]);
      integer(Col(kDrive, 5, ds), d % 14);
      integer(Col(kDrive, 6, ds), 2);
      integer(Col(kDrive, 45, ds), 140000 + d);
      integer(Col(kDrive, 50, ds), 1 + d * kBusesPerController / drivesPerController);
      integer(Col(kDrive, 53, ds), 2);
      integer(Col(kDrive, 54, ds), 4);
      integer(Col(kDrive, 58, ds), member ? 2 : (spare ? 3 : 1));
    }

    for (int l = 0; l < groups; ++l) {
      const std::string ls = s + "." + std::to_string(l + 1);
      std::string members, spares(1, static_cast<char>(drivesPerController - 1));
      for (int k = 0; k < kDrivesPerLogicalDrive; ++k) members += static_cast<char>(l * kDrivesPerLogicalDrive + k);
      integer(Col(kLogicalDrive, 3, ls), 3);
      integer(Col(kLogicalDrive, 4, ls), 2);
      integer(Col(kLogicalDrive, 7, ls), 3);
      text(Col(kLogicalDrive, 8, ls), spares);
      integer(Col(kLogicalDrive, 9, ls), 4 * 140000);
      text(Col(kLogicalDrive, 10, ls), members);
      integer(Col(kLogicalDrive, 13, ls), 16);
      text(Col(kLogicalDrive, 14, ls), "Disk " + std::to_string(osDisk++));
    }
  }
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Request {
  snmp::PduKind kind;
  snmp::Oid name;
};

struct Counts {
  size_t gets = 0, nexts = 0, drives = 0, buses = 0, logicalDrives = 0, arrays = 0;
  int controllers = 0;
};

// One timed load on a session opened outside the clock; the requests it made, parsed.
double TimedLoad(Fake& fake, std::vector<Request>* pRequests, Counts* pCounts, bool* pOk) {
  SnmpSession session;
  session.SetAgent(kAgent);
  session.SetCommunity(kCommunity);
  AgentVersionInfo info;
  info.SetOsType(AgentVersionInfo::kOsWindows);
  if (!session.OpenSession()) {
    *pOk = false;
    return 0;
  }
  fake.ClearRecords();
  auto arrays = std::make_unique<TesselStorageSubsystem>();
  const auto start = std::chrono::steady_clock::now();
  const bool loaded = arrays->LoadConfig(session, &info);
  const double seconds = Seconds(start);
  *pOk = loaded;
  pRequests->clear();
  *pCounts = Counts();
  for (const auto& r : fake.Requests()) {
    Request q{r.kind, {}};
    if (!snmp::ParseOid(r.oid, &q.name)) *pOk = false;
    (r.kind == snmp::PduKind::Get ? pCounts->gets : pCounts->nexts)++;
    pRequests->push_back(std::move(q));
  }
  pCounts->controllers = arrays->GetControllerCount();
  pCounts->drives = arrays->GetDrives().size();
  pCounts->buses = arrays->GetBuses().size();
  pCounts->logicalDrives = arrays->GetLogicalDrives().size();
  pCounts->arrays = arrays->GetDriveArrays().size();
  arrays.reset();
  session.CloseSession();
  return seconds;
}

// The recorded requests again, on a fresh manager session opened outside the clock.
double TimedReplay(Fake& fake, const std::vector<Request>& requests, bool* pOk) {
  int osError = 0;
  snmp::OpenParams params;
  params.agent = kAgent;
  params.community = kCommunity;
  std::unique_ptr<snmp::ManagerSession> session = fake.Open(params, &osError);
  if (session == nullptr) {
    *pOk = false;
    return 0;
  }
  fake.ClearRecords();
  snmp::Reply reply;
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const Request& r : requests)
    if (session->Request(r.kind, r.name, &reply, &osError)) ++answered;
  const double seconds = Seconds(start);
  *pOk = answered == static_cast<int>(requests.size());
  session->Close(&osError);
  return seconds;
}

struct Figures {
  double median, slowest, fastest;
};

Figures Summary(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return {seconds[seconds.size() / 2], seconds.back(), seconds.front()};
}

int Argument(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int controllers = Argument(argc, argv, 1, 4);
  const int drivesPerController = std::max(kDrivesPerLogicalDrive + 1, Argument(argc, argv, 2, 30));
  const int rounds = Argument(argc, argv, 3, 15);

  // The drive and enclosure look-ups read the product catalog of a private installation.
  tavtest::TestInstallation install;
  Fake fake;
  tavtest::ScopedSnmpManager use(fake);
  GenerateAgent(fake, controllers, drivesPerController);

  std::vector<Request> requests;
  Counts counts;
  bool ok = true;
  TimedLoad(fake, &requests, &counts, &ok);  // warm-up; also the requests to replay
  if (!ok) {
    std::fprintf(stderr, "the storage load failed on the generated agent\n");
    return 1;
  }
  TimedReplay(fake, requests, &ok);

  std::vector<double> loads, replays;
  for (int round = 0; round < rounds && ok; ++round) {
    std::vector<Request> again;
    Counts c;
    bool loadOk = true, replayOk = true;
    double load = 0, replay = 0;
    if (round % 2 == 0) {
      load = TimedLoad(fake, &again, &c, &loadOk);
      replay = TimedReplay(fake, requests, &replayOk);
    } else {
      replay = TimedReplay(fake, requests, &replayOk);
      load = TimedLoad(fake, &again, &c, &loadOk);
    }
    ok = loadOk && replayOk && again.size() == requests.size();
    loads.push_back(load);
    replays.push_back(replay);
  }
  if (!ok) {
    std::fprintf(stderr, "a round failed or made other requests than the first load\n");
    return 1;
  }

  const Figures load = Summary(loads), replay = Summary(replays);
  std::printf("Array-controller storage load against its own SNMP requests replayed\n");
  std::printf("  agent: scripted manager in this process (no network): the figures measure the\n"
              "  engine's code and the SNMP stand-in, not an agent or the wire; the load includes its\n"
              "  catalog look-up of each drive and bus model on a private installation\n");
  std::printf("  generated: %d controllers, %zu buses, %zu drives, %zu logical drives, %zu arrays\n",
              counts.controllers, counts.buses, counts.drives, counts.logicalDrives, counts.arrays);
  std::printf("  requests per load: %zu (%zu GET, %zu GET-NEXT); %d interleaved rounds\n", requests.size(),
              counts.gets, counts.nexts, rounds);
  std::printf("  %-40s %10s  %10s  %10s\n", "milliseconds per load", "median", "slowest", "fastest");
  std::printf("  %-40s %10.3f  %10.3f  %10.3f\n", "storage load (LoadConfig):", load.median * 1e3,
              load.slowest * 1e3, load.fastest * 1e3);
  std::printf("  %-40s %10.3f  %10.3f  %10.3f\n", "same requests through the stand-in:", replay.median * 1e3,
              replay.slowest * 1e3, replay.fastest * 1e3);
  std::printf("  %-40s %10.2f\n", "ratio load / replay (medians):", load.median / replay.median);
  return 0;
}
