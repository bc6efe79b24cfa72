// The engine's memory per monitored server, part by part: simulated servers on several
// tav-agentsim processes, monitored and logged at one interval by the engine's own scheduler
// in a private installation, started and stopped CYCLES times in one process. Each start
// prints its peak resident size (the kernel's high-water mark, reset before the start) and
// when it came, the resident size read every 100 ms through the start (so that a drop shows
// what it gave back and when), and once every server has sampled WINDOW seconds:
//   - the hardware trees: their nodes, metrics (each with its sample history, the analysis
//     window) and sampled attributes counted by walking every server's tree, the bytes of
//     their out-of-line strings, and the heap in use that the servers hold in all;
//   - the SNMP sessions open at once (one a worker in a cycle) and their sockets: the heap of
//     one net-snmp session measured by opening sessions here, and the descriptors open;
//   - the catalog handles' caches (prepared statements, page caches): what closing the idle
//     ones gives back;
//   - the allocator: its arenas, the bytes free inside them and what a trim hands back;
//   - the worker threads' stacks (resident pages of the stack mappings).
// Once stopped: the resident size, the heap in use and the arenas. The resident size is shown
// in two parts: the anonymous memory (heaps, stacks), and the catalogs' pages mapped by their
// SQLite handles, file pages that go when a handle's map does (an idle handle closed, a
// forward-only read): the falls in the curve are those.
//   engine_memory_bench [--default-arenas] [--catalog-map=BYTES] [SERVERS] [AGENTS] [INTERVAL]
//                       [WINDOW] [CYCLES]
// limits the allocator's arenas as the engine's service does at its start
// (platform::process::LimitHeapArenas), or with --default-arenas leaves glibc's default; maps
// the catalogs as the engine does (ServerScheduler::kCatalogMapBytes), or BYTES of each.
// Pin it to a few processors (taskset), as every engine bench.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "bench/bench_text.h"
#include "bench/engine_fleet.h"
#include "engine/components/bus_location.h"
#include "engine/components/controller.h"
#include "engine/components/cpu_subsystem.h"
#include "engine/components/memory_subsystem.h"
#include "engine/components/network_connection.h"
#include "engine/components/nic_adapter.h"
#include "engine/components/nic_port.h"
#include "engine/components/nic_subsystem.h"
#include "engine/components/nic_team.h"
#include "engine/components/pci_bus.h"
#include "engine/components/pci_device.h"
#include "engine/components/pci_function.h"
#include "engine/components/pci_subsystem.h"
#include "engine/components/processor_config.h"
#include "engine/components/processor_utilization.h"
#include "engine/components/remote_management_board.h"
#include "engine/framework/snmp_metric.h"
#include "engine/storage/array/rux_tessel_cntlr.h"
#include "engine/storage/array/rux_tessel_lgcl_drive.h"
#include "engine/storage/array/scsi_bus.h"
#include "engine/storage/array/scsi_cntlr.h"
#include "engine/storage/array/scsi_disk.h"
#include "engine/storage/array/scsi_subsystem.h"
#include "engine/storage/array/tessel_physical_drive.h"
#include "engine/storage/array/tessel_scsi_bus.h"
#include "engine/storage/array/tessel_storage_subsystem.h"
#include "engine/storage/array_controller.h"
#include "engine/storage/array_physical_drive.h"
#include "engine/storage/ata_channel.h"
#include "engine/storage/ata_disk.h"
#include "engine/storage/ata_logical_drive.h"
#include "engine/storage/ata_subsystem.h"
#include "engine/storage/disk_controller.h"
#include "engine/storage/drive_array.h"
#include "engine/storage/fibre/fca_enclosure.h"
#include "engine/storage/fibre/fca_host_controller.h"
#include "engine/storage/fibre/fca_lgcl_drive.h"
#include "engine/storage/fibre/fibre_array.h"
#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "engine/storage/fibre/ns_server_share.h"
#include "engine/storage/fibre/storage_target.h"
#include "engine/storage/file_system_subsystem.h"
#include "engine/storage/hard_drive.h"
#include "engine/storage/ide_cntlr.h"
#include "engine/storage/logical_drive.h"
#include "engine/storage/os_physical_disk.h"
#include "engine/storage/os_physical_disk_system.h"
#include "engine/storage/read_write_sample.h"
#include "engine/storage/scsi_bus.h"
#include "engine/storage/storage_family.h"
#include "engine/storage/storage_subsystem.h"
#include "engine/storage/untraced_os_disk.h"
#include "engine/framework/hardware_component.h"
#include "engine/framework/subsystem.h"
#include "engine/server/managed_server.h"
#include "engine/server/server_scheduler.h"
#include "engine/storage/fibre/ns_enclosure_registry.h"
#include "foundation/gate_lock_guard.h"
#include "foundation/rux_database_interface.h"
#include "foundation/zr7_database_interface.h"
#include "platform/database/catalog_handle.h"
#include "platform/database/handle_pool.h"
#include "platform/process/process.h"
#include "platform/snmp/snmp_manager.h"
#include "tests/fakes/snmpsim_environment.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_installation.h"

namespace {

using bench::ReadFile;

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM", "RssAnon"); -1 when not there.
long StatusKb(const char* name) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(name) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// Resets the kernel's high-water mark of the resident size to the size now.
void ResetPeak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
}

// The allocator's view: its arenas, the bytes in use and those free inside what it holds.
struct Heap {
  int arenas = 0;
  long inUseKb = 0, freeKb = 0, mappedKb = 0, systemKb = 0;
};

Heap ReadHeap() {
  Heap heap;
  const struct mallinfo2 info = mallinfo2();
  heap.inUseKb = static_cast<long>((info.uordblks + info.hblkhd) / 1024);
  heap.freeKb = static_cast<long>(info.fordblks / 1024);
  heap.mappedKb = static_cast<long>(info.hblkhd / 1024);
  heap.systemKb = static_cast<long>((info.arena + info.hblkhd) / 1024);
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (out != nullptr) {
    malloc_info(0, out);
    std::fclose(out);
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++heap.arenas;
    std::free(text);
  }
  return heap;
}

// The resident anonymous KiB by kind of mapping: the main heap, the other arenas' heaps (each
// mapped on its own 64 MiB boundary), thread stacks (the default stack size with a guard page
// just below) and the rest (the libraries' own mappings, large blocks mapped one by one).
struct AnonymousResident {
  long mainHeap = 0, arenaHeaps = 0, stacks = 0, other = 0;
};

AnonymousResident ReadAnonymousResident() {
  std::ifstream in("/proc/self/smaps");
  AnonymousResident resident;
  long* kind = nullptr;
  unsigned long lastEnd = 0;
  bool lastGuard = false;
  for (std::string line; std::getline(in, line);) {
    unsigned long from = 0, to = 0, offset = 0, inode = 0;
    char perms[8] = {}, device[16] = {};
    int used = 0;
    // A mapping's own line begins with its range; its figures' lines with a name.
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %15s %lu %n", &from, &to, perms, &offset, device, &inode, &used) >=
        6) {
      const std::string path = used > 0 && used <= static_cast<int>(line.size()) ? line.substr(used) : "";
      const bool guard = std::strcmp(perms, "---p") == 0;
      kind = nullptr;
      if (path == "[heap]") kind = &resident.mainHeap;
      else if (inode == 0 && path.empty() && !guard) {
        if (lastGuard && lastEnd == from && to - from >= (8ul << 20) - 4096 && to - from <= (8ul << 20))
          kind = &resident.stacks;
        else if (from % (64ul << 20) == 0)
          kind = &resident.arenaHeaps;
        else
          kind = &resident.other;
      }
      lastGuard = guard && to - from == 4096;
      lastEnd = to;
      continue;
    }
    if (kind != nullptr && line.compare(0, 10, "Anonymous:") == 0) *kind += std::atol(line.c_str() + 10);
  }
  return resident;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int OpenDescriptors() {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec); !ec && it != std::filesystem::end(it);
       it.increment(ec))
    ++n;
  return n;
}

int Query(const std::string& sql) {
  RUXDatabaseInterface db;
  return db.ExecuteForIntValue(sql, "N");
}

// Out-of-line bytes of a string (0 when it fits in the object itself).
size_t HeapBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// What walking every server's tree counts.
struct TreeCount {
  long servers = 0, nodes = 0, metrics = 0, sampledMetrics = 0, attributes = 0, children = 0;
  size_t nodeStringBytes = 0, metricStringBytes = 0;
  std::set<const std::string*> names;  // distinct name objects the metrics point at
  std::set<const std::string*> oids;   // distinct identifiers, shared as the names are
  size_t nameBytes = 0;                // their bytes, each counted once
};

void Walk(GenericObject* node, std::set<GenericObject*>& seen, std::set<SnmpAttribute*>& attributes,
          TreeCount& count) {
  if (node == nullptr || !seen.insert(node).second) return;
  ++count.nodes;
  count.nodeStringBytes += HeapBytes(node->GetNodeKey()) + HeapBytes(node->GetParentKey());  // type names shared
  if (auto* component = dynamic_cast<HardwareComponent*>(node))
    for (SnmpMetric* metric : component->GetDisplayMetrics()) attributes.insert(metric);
  if (auto* subsystem = dynamic_cast<Subsystem*>(node))
    for (SnmpAttribute* attribute : subsystem->GetSampledAttributes()) attributes.insert(attribute);
  count.children += node->GetChildCount();
  for (int i = 0; i < node->GetChildCount(); ++i) Walk(node->GetChild(i), seen, attributes, count);
}

TreeCount CountTrees(ServerScheduler& scheduler) {
  TreeCount count;
  GateLockGuard list(scheduler.GetListLock());
  for (int i = 0; i < scheduler.GetServerCount(); ++i) {
    ManagedServer* server = scheduler.GetServer(i);
    GateLockGuard hold(server->GetLock());
    std::set<GenericObject*> seen;
    std::set<SnmpAttribute*> attributes;
    Walk(server, seen, attributes, count);
    for (SnmpAttribute* attribute : attributes) {
      if (count.oids.insert(&attribute->GetOid()).second) count.metricStringBytes += HeapBytes(attribute->GetOid());
      if (auto* metric = dynamic_cast<SnmpMetric*>(attribute)) {
        ++count.metrics;
        if (metric->GetStoredCount() > 0) ++count.sampledMetrics;
        if (count.names.insert(&metric->GetName()).second)
          count.nameBytes += sizeof(std::string) + HeapBytes(metric->GetName());
      } else {
        ++count.attributes;
      }
    }
    ++count.servers;
  }
  return count;
}

// ---- the trees by type: what each part of a server's tree costs in the heap ----

struct TypeSize {
  const char* name;
  size_t size;
};

#define TREE_TYPE(T) {std::type_index(typeid(T)), TypeSize{#T, sizeof(T)}}
// Every class of node a tree holds, for the size of its objects.
const std::unordered_map<std::type_index, TypeSize>& TreeTypes() {
  static const std::unordered_map<std::type_index, TypeSize> types = {
      TREE_TYPE(GenericObject), TREE_TYPE(HardwareComponent), TREE_TYPE(Subsystem), TREE_TYPE(ManagedServer),
      TREE_TYPE(ArrayController), TREE_TYPE(ArrayPhysicalDrive), TREE_TYPE(AtaChannel), TREE_TYPE(AtaDisk),
      TREE_TYPE(AtaLogicalDrive), TREE_TYPE(AtaSubsystem), TREE_TYPE(CPUSubsystem), TREE_TYPE(Controller),
      TREE_TYPE(DiskController), TREE_TYPE(DriveArray), TREE_TYPE(FCAEnclosure), TREE_TYPE(FCAHostController),
      TREE_TYPE(FCALgclDrive), TREE_TYPE(FibreArray), TREE_TYPE(FileSystemSubsystem), TREE_TYPE(HardDrive),
      TREE_TYPE(IDECntlr), TREE_TYPE(LogicalDrive), TREE_TYPE(MemorySubsystem), TREE_TYPE(NICAdapter),
      TREE_TYPE(NICPort), TREE_TYPE(NICSubsystem), TREE_TYPE(NICTeam), TREE_TYPE(NSArray), TREE_TYPE(NSCntlr),
      TREE_TYPE(NSEncl), TREE_TYPE(NSLgclDrive), TREE_TYPE(NSPhyDrive), TREE_TYPE(NSScsiBus),
      TREE_TYPE(NSServerShare), TREE_TYPE(OsPhysicalDisk), TREE_TYPE(OsPhysicalDiskSystem), TREE_TYPE(PCIBus),
      TREE_TYPE(PCISubsystem), TREE_TYPE(ProcessorConfig), TREE_TYPE(ProcessorUtilization),
      TREE_TYPE(RUXTesselCntlr), TREE_TYPE(RUXTesselLgclDrive), TREE_TYPE(RemoteManagementBoard),
      TREE_TYPE(SCSIBUS), TREE_TYPE(ScsiBus), TREE_TYPE(ScsiCntlr), TREE_TYPE(ScsiDisk), TREE_TYPE(ScsiSubsystem),
      TREE_TYPE(StorageFamily), TREE_TYPE(StorageSubsystem), TREE_TYPE(StorageTarget), TREE_TYPE(TesselPhysicalDrive),
      TREE_TYPE(TesselScsiBus), TREE_TYPE(TesselStorageSubsystem), TREE_TYPE(UntracedOsDisk)};
  return types;
}
#undef TREE_TYPE

// A part's objects and the heap their blocks take (each block's header and rounding in it).
struct Part {
  long count = 0;
  size_t bytes = 0;
};

// The block malloc made for `p`, a pointer it handed out: usable bytes and the header before.
size_t BlockBytes(const void* p) { return malloc_usable_size(const_cast<void*>(p)) + sizeof(size_t); }

struct TreeAccount {
  std::map<std::string, Part> objects;  // nodes that are blocks of their own, by class
  std::map<std::string, long> inside;   // nodes that are members of another node's object
  std::map<std::string, long> metricsOf;  // metrics that are members of the class's objects
  long unknown = 0;                     // nodes of a class not in the table
  Part keys, parentKeys, typeNames;     // the nodes' out-of-line strings
  Part displayLists, sampledLists;      // buffers of the metric pointer lists
  long children = 0;                    // child links (their lists not reachable: 8 bytes each at least)
  Part metrics;                         // metric objects (inside their components' objects)
  Part histories;                       // their sample blocks
  Part oids;                            // identifiers' buffers, shared: each distinct one counted once
  Part attributes;                      // sampled attributes other than metrics (inside their owners)
  Part records;                         // the PCI and network records a server keeps that are not nodes
  long blocks = 0;                      // blocks counted above
  size_t overhead = 0;                  // their headers and rounding
  size_t nodeBases = 0;                 // the node base classes' part of the objects (vtable, status, keys, lists)
  long nodes = 0;                       // nodes walked
  long outside = 0;                     // of them, held by a server but not linked into its tree
  // The walk's own working sets, emptied once it is done (the stop's figures come after it).
  std::set<GenericObject*> seen;
  std::set<SnmpAttribute*> attributeSeen;
  std::set<const std::string*> oidSeen, typeSeen;
  // Every heap object of a node: start, end and class; and every metric's address, each
  // found afterwards in the object that holds it (a node may show another's metrics).
  std::map<const char*, std::pair<const char*, std::string>> objectRanges;
  std::vector<const char*> metricAddresses;
};

void AssignMetricsToObjects(TreeAccount& a) {
  for (const char* at : a.metricAddresses) {
    auto holder = a.objectRanges.upper_bound(at);
    if (holder == a.objectRanges.begin()) continue;
    --holder;
    if (at < holder->second.first) ++a.metricsOf[holder->second.second];
  }
}

void AddBlock(TreeAccount& a, Part& part, const void* p, size_t requested) {
  const size_t bytes = BlockBytes(p);
  ++part.count;
  part.bytes += bytes;
  ++a.blocks;
  a.overhead += bytes - requested;
}

void AddString(TreeAccount& a, Part& part, const std::string& s) {
  if (s.capacity() > 15) AddBlock(a, part, s.data(), s.capacity() + 1);
}

// `holders`: the objects of the node's ancestors, [start, end): a node inside one is a member.
void Account(GenericObject* node, std::vector<std::pair<const char*, const char*>>& holders, TreeAccount& a) {
  if (node == nullptr || !a.seen.insert(node).second) return;
  const char* start = static_cast<const char*>(dynamic_cast<void*>(node));
  const auto type = TreeTypes().find(std::type_index(typeid(*node)));
  const size_t size = type != TreeTypes().end() ? type->second.size : 0;
  const std::string name = type != TreeTypes().end() ? type->second.name : "?";
  bool member = false;
  for (const auto& [from, to] : holders) member = member || (start >= from && start < to);
  if (type == TreeTypes().end()) ++a.unknown;
  else if (member) ++a.inside[name];
  else {
    AddBlock(a, a.objects[name], start, size);
    a.objectRanges[start] = {start + size, name};
  }
  a.nodeBases += dynamic_cast<HardwareComponent*>(node) ? sizeof(HardwareComponent) : sizeof(GenericObject);
  AddString(a, a.keys, node->GetNodeKey());
  AddString(a, a.parentKeys, node->GetParentKey());
  if (a.typeSeen.insert(&node->GetTypeName()).second) AddString(a, a.typeNames, node->GetTypeName());  // shared
  std::vector<SnmpAttribute*> attributes;
  if (auto* component = dynamic_cast<HardwareComponent*>(node)) {
    const auto& list = component->GetDisplayMetrics();
    if (list.capacity() > 0) AddBlock(a, a.displayLists, list.data(), list.capacity() * sizeof(void*));
    attributes.insert(attributes.end(), list.begin(), list.end());
  }
  if (auto* subsystem = dynamic_cast<Subsystem*>(node)) {
    const auto& list = subsystem->GetSampledAttributes();
    if (list.capacity() > 0) AddBlock(a, a.sampledLists, list.data(), list.capacity() * sizeof(void*));
    attributes.insert(attributes.end(), list.begin(), list.end());
  }
  for (SnmpAttribute* attribute : attributes) {
    if (!a.attributeSeen.insert(attribute).second) continue;
    if (a.oidSeen.insert(&attribute->GetOid()).second) {
      // The shared set's node: its link, the string and its cached hash, in a block of 64.
      ++a.oids.count;
      a.oids.bytes += 64;
      ++a.blocks;
      a.overhead += 64 - (sizeof(void*) + sizeof(std::string) + sizeof(size_t));
      AddString(a, a.oids, attribute->GetOid());
    }
    if (auto* metric = dynamic_cast<SnmpMetric*>(attribute)) {
      a.metricAddresses.push_back(reinterpret_cast<const char*>(metric));
      ++a.metrics.count;
      a.metrics.bytes += sizeof(SnmpMetric);
      // One block of the samples once the first came (the allocator's header and rounding: 8).
      if (metric->GetStoredCount() > 0) {
        ++a.histories.count;
        a.histories.bytes += SnmpMetric::kHistorySize * sizeof(double) + sizeof(size_t);
        ++a.blocks;
        a.overhead += sizeof(size_t);
      }
    } else {
      ++a.attributes.count;
      a.attributes.bytes += sizeof(SnmpAttribute);
    }
  }
  a.children += node->GetChildCount();
  holders.emplace_back(start, start + size);
  for (int i = 0; i < node->GetChildCount(); ++i) Account(node->GetChild(i), holders, a);
  holders.pop_back();
}

// Every server's tree, each under its lock, then every registered enclosure's under its own.
TreeAccount AccountTrees(ServerScheduler& scheduler) {
  TreeAccount a;
  std::vector<std::pair<const char*, const char*>> holders;
  {
    GateLockGuard list(scheduler.GetListLock());
    for (int i = 0; i < scheduler.GetServerCount(); ++i) {
      ManagedServer* server = scheduler.GetServer(i);
      GateLockGuard hold(server->GetLock());
      Account(server, holders, a);
      // Nodes a server holds without linking them into its tree: the operating system's disks
      // (the disk I/O source of every disk-like node) and what the storage walks found and no
      // controller adopted.
      const size_t linked = a.seen.size();
      StorageSubsystem& storage = server->GetStorageSubsystem();
      std::vector<GenericObject*> held;
      for (int d = 0; d < storage.GetOsDisks().GetDiskCount(); ++d) held.push_back(storage.GetOsDisks().GetDisk(d));
      held.insert(held.end(), storage.GetScsi().GetDisks().begin(), storage.GetScsi().GetDisks().end());
      held.insert(held.end(), storage.GetScsi().GetBuses().begin(), storage.GetScsi().GetBuses().end());
      TesselStorageSubsystem& arrays = storage.GetArrays();
      held.insert(held.end(), arrays.GetControllers().begin(), arrays.GetControllers().end());
      held.insert(held.end(), arrays.GetDrives().begin(), arrays.GetDrives().end());
      held.insert(held.end(), arrays.GetBuses().begin(), arrays.GetBuses().end());
      held.insert(held.end(), arrays.GetLogicalDrives().begin(), arrays.GetLogicalDrives().end());
      held.insert(held.end(), arrays.GetDriveArrays().begin(), arrays.GetDriveArrays().end());
      for (GenericObject* node : held) Account(node, holders, a);
      a.outside += static_cast<long>(a.seen.size() - linked);
      PCISubsystem& pci = server->GetPCISubsystem();
      for (PCIDevice* device : pci.GetDevices()) {
        AddBlock(a, a.records, device, sizeof(PCIDevice));
        AddString(a, a.records, device->GetName());
      }
      for (PCIFunction* function : pci.GetFunctions()) AddBlock(a, a.records, function, sizeof(PCIFunction));
      for (BusLocation* slot : pci.GetSlotList()) AddBlock(a, a.records, slot, sizeof(BusLocation));
      NICSubsystem& nic = server->GetNICSubsystem();
      for (size_t c = 0; c < nic.GetConnectionCount(); ++c)
        AddBlock(a, a.records, &nic.GetConnection(c), sizeof(NetworkConnection));
    }
  }
  for (NSEncl* enclosure : GetNSEnclosureRegistry().Enclosures()) {
    GateLockGuard hold(enclosure->GetLock());
    if (hold) Account(enclosure, holders, a);
  }
  AssignMetricsToObjects(a);
  a.nodes = static_cast<long>(a.seen.size());
  std::set<GenericObject*>().swap(a.seen);
  std::set<SnmpAttribute*>().swap(a.attributeSeen);
  std::set<const std::string*>().swap(a.oidSeen);
  std::set<const std::string*>().swap(a.typeSeen);
  decltype(a.objectRanges)().swap(a.objectRanges);
  std::vector<const char*>().swap(a.metricAddresses);
  return a;
}

// One line of the table: the part, its count and bytes a server, and what keeps it as large.
void PrintPart(const char* part, double count, double bytes, const char* why) {
  std::printf("    | %-44s | %9.1f | %9.0f | %s\n", part, count, bytes, why);
}

void PrintAccount(const TreeAccount& a, int servers, long treeHeapKb) {
  const double n = std::max(1, servers);
  std::printf("  the trees by part (a walk of every server's tree and every enclosure's, a server's share):\n");
  std::printf("    | %-44s | %9s | %9s | %s\n", "part", "count", "bytes", "why it is not smaller");
  size_t walked = 0;
  std::vector<std::pair<std::string, Part>> byBytes(a.objects.begin(), a.objects.end());
  std::sort(byBytes.begin(), byBytes.end(), [](const auto& x, const auto& y) { return x.second.bytes > y.second.bytes; });
  for (const auto& [name, part] : byBytes) {
    walked += part.bytes;
    const std::string label = name + " objects";
    const auto metrics = a.metricsOf.find(name);
    const long held = metrics != a.metricsOf.end() ? metrics->second : 0;
    char why[256];
    std::snprintf(why, sizeof why,
                  "%.0f bytes each, %.1f metrics by value in them (%.0f bytes); the rest its configuration, "
                  "written to its rows and tree file at each change and shown on its pages",
                  static_cast<double>(part.bytes) / std::max(1L, part.count), static_cast<double>(held) / n,
                  static_cast<double>(held) * sizeof(SnmpMetric) / n);
    PrintPart(label.c_str(), part.count / n, part.bytes / n, why);
  }
  long inside = 0;
  for (const auto& [name, count] : a.inside) inside += count;
  PrintPart("nodes inside another node's object", inside / n, 0, "counted in their holder's object");
  PrintPart("nodes held outside the tree (counted above)", a.outside / n, 0,
            "the operating system's disks, read at every sample for the disk-like nodes, and storage "
            "no controller adopted, whose configuration and metrics rows are still written");
  PrintPart("  of the objects: node bases (vtable, status, keys)", a.nodes / n, a.nodeBases / n,
            "status, message, action, depth and keys: read by the roll-up, every row and page");
  PrintPart("  of the objects: metrics", a.metrics.count / n, a.metrics.bytes / n,
            "current, min, max, average, peak, scale: read by the analysis and the pages each sample");
  PrintPart("  of the objects: other sampled attributes", a.attributes.count / n, a.attributes.bytes / n,
            "the counter's last reading, uptime and wraps: read at every collection");
  const Part* strings[] = {&a.keys, &a.parentKeys, &a.typeNames};
  const char* stringNames[] = {"node keys' buffers", "parent keys' buffers", "type names' buffers (shared)"};
  for (int i = 0; i < 3; ++i) {
    walked += strings[i]->bytes;
    PrintPart(stringNames[i], strings[i]->count / n, strings[i]->bytes / n,
              "the tree file's and every metrics row's node keys; the pages find nodes by them");
  }
  walked += a.displayLists.bytes + a.sampledLists.bytes + a.histories.bytes + a.oids.bytes;
  PrintPart("display metric lists", a.displayLists.count / n, a.displayLists.bytes / n,
            "the status and graph pages walk them");
  PrintPart("sampled attribute lists", a.sampledLists.count / n, a.sampledLists.bytes / n,
            "the collection walks them at every sample");
  PrintPart("child links (8 bytes each, lists not reachable)", a.children / n, a.children * 8.0 / n,
            "the roll-up, rows and pages walk the tree");
  walked += a.children * 8;
  walked += a.records.bytes;
  PrintPart("PCI devices, functions, slots; network connections", a.records.count / n, a.records.bytes / n,
            "the PCI and network nodes' configuration text and rows; the claims of the storage and network "
            "controllers at each load");
  PrintPart("metric histories (25 samples)", a.histories.count / n, a.histories.bytes / n,
            "the graph page shows 25 samples, their peak sets its scale; the analysis window reads up to 25");
  PrintPart("identifiers (one process-wide copy each)", a.oids.count / n, a.oids.bytes / n,
            "the request of every collection names them; shared by every server's attributes");
  PrintPart("  of all the blocks above: headers and rounding", a.blocks / n, a.overhead / n,
            "8 bytes a block and rounding to 16");
  PrintPart("walked in all", a.nodes / n, walked / n, "");
  PrintPart("the rest: members the walk does not reach", 0, (1024.0 * treeHeapKb - walked) / n,
            "small blocks of the components: owned-child and child lists, texts (model and node names, "
            "an OS disk's mapping), records of the PCI slots and host controllers, metrics on no page (the "
            "totals logged in rows) and their histories, and these blocks' headers");
  if (a.unknown > 0) std::printf("    (%ld nodes of a class not in the table)\n", a.unknown);
}

// The heap one net-snmp session holds while open: `n` sessions opened to the agent, the heap
// in use before and with them open, in bytes a session.
long SessionBytes(const std::string& agent, const std::string& community, int n) {
  std::vector<std::unique_ptr<platform::snmp::ManagerSession>> sessions;
  platform::snmp::OpenParams params;
  params.agent = agent;
  params.community = community;
  int error = 0;
  sessions.push_back(platform::snmp::CurrentManager().Open(params, &error));  // the library's own set-up first
  sessions.clear();
  const struct mallinfo2 before = mallinfo2();
  for (int i = 0; i < n; ++i) sessions.push_back(platform::snmp::CurrentManager().Open(params, &error));
  const struct mallinfo2 with = mallinfo2();
  for (auto& s : sessions)
    if (s) s->Close(&error);
  return static_cast<long>(((with.uordblks + with.hblkhd) - (before.uordblks + before.hblkhd)) / n);
}

double Mb(long kb) { return kb / 1024.0; }
double PerServer(long kb, int servers) { return 1024.0 * kb / std::max(1, servers); }

}  // namespace

int main(int argc, char** argv) {
  bool defaultArenas = false;
  long long catalogMap = ServerScheduler::kCatalogMapBytes;
  while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
    if (std::strcmp(argv[1], "--default-arenas") == 0) defaultArenas = true;
    else if (std::strncmp(argv[1], "--catalog-map=", 14) == 0) catalogMap = std::atoll(argv[1] + 14);
    --argc;
    ++argv;
  }
  ServerScheduler::SetCatalogMapBytes(catalogMap);
  const int arenaLimit = defaultArenas ? 0 : platform::process::LimitHeapArenas();
  const int servers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  const int agents = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  const int interval = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
  const int window = argc > 4 ? std::max(0, std::atoi(argv[4])) : 30;
  const int cycles = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  const int startLimit = 600;

  tavtest::TestInstallation install("MSSQL", true);
  install.WriteBaseFile("htm/TAV.css", "");
  std::remove(install.LogFile().c_str());  // the log off, as in service

  // Every server is the fixture server under its own serial and community, two to an
  // enclosure, as the throughput bench has them.
  tavtest::TempDir data;
  if (!bench::InstallFleet(install, data, servers, agents)) return 1;

  std::vector<std::unique_ptr<tavtest::SnmpsimProcess>> simulators;
  for (int i = 0; i < agents; ++i) {
    auto sim = std::make_unique<tavtest::SnmpsimProcess>(data.File("agent" + std::to_string(i)),
                                                         tavtest::SimulatorProgram::Agentsim);
    std::string error;
    if (!sim->Start(&error)) {
      std::fprintf(stderr, "simulator %d: %s\n", i, error.c_str());
      return 1;
    }
    simulators.push_back(std::move(sim));
  }
  std::vector<int> ports;
  for (const auto& sim : simulators) ports.push_back(sim->Port());
  if (!bench::WriteFleetRows(servers, interval, ports)) return 1;
  const long sessionBytes =
      SessionBytes("127.0.0.1:" + std::to_string(simulators[0]->Port()), bench::FleetName(0), 64);

  std::string arenaMax = std::getenv("MALLOC_ARENA_MAX") ? std::getenv("MALLOC_ARENA_MAX") : "unset";
  std::string tunables = std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "unset";
  std::printf("servers %d on %d simulators, interval %d s, window %d s after every server sampled, %d starts; "
              "arenas %s; MALLOC_ARENA_MAX %s, GLIBC_TUNABLES %s; %u processors usable of %ld online; load average "
              "%s; catalogs mapped %lld bytes a handle\n",
              servers, agents, interval, window, cycles,
              arenaLimit > 0 ? ("at most " + std::to_string(arenaLimit) + " (the engine's limit)").c_str()
                             : "glibc's default or the environment's",
              arenaMax.c_str(), tunables.c_str(), platform::process::UsableProcessors(), sysconf(_SC_NPROCESSORS_ONLN),
              ReadFile("/proc/loadavg").substr(0, 14).c_str(), catalogMap);
  std::printf("one net-snmp session open holds %ld bytes of heap\n", sessionBytes);
  const long rssFirst = StatusKb("VmRSS");
  std::printf("resident before the first start %.0f MB\n", Mb(rssFirst));

  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const int startSecond = static_cast<int>(std::time(nullptr));
    const long rssBefore = StatusKb("VmRSS"), anonBefore = StatusKb("RssAnon");
    const Heap heapBefore = ReadHeap();
    ResetPeak();
    // The resident size every 100 ms through the start, in a thread of its own: its peak,
    // when it came, and each fall of more than 5 % of the peak between two readings.
    std::atomic<bool> watching{true};
    struct Reading {
      double t;
      long all, anon, file;
    };
    std::vector<Reading> readings;
    const auto start = std::chrono::steady_clock::now();
    std::thread watcher([&] {
      while (watching.load()) {
        readings.push_back({std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                            StatusKb("VmRSS"), StatusKb("RssAnon"), StatusKb("RssFile") + StatusKb("RssShmem")});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    auto scheduler = std::make_unique<ServerScheduler>();
    if (!scheduler->Start()) {
      std::fprintf(stderr, "the scheduler did not start\n");
      watching = false;
      watcher.join();
      return 1;
    }
    const std::string sampledSince =
        "SELECT COUNT(DISTINCT TAV_Device_Key) AS N FROM Server_Metrics WHERE CAST(strftime('%s', Sample_Time) AS "
        "INTEGER) >= " + std::to_string(startSecond);
    double allSampled = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(startLimit)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (Query(sampledSince) >= servers) {
        allSampled = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        break;
      }
    }
    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(window));
    const double windowCpu = CpuSeconds() - cpuBefore;
    watching = false;
    watcher.join();
    const long peak = StatusKb("VmHWM");
    const long rss = StatusKb("VmRSS"), anon = StatusKb("RssAnon"), file = StatusKb("RssFile") + StatusKb("RssShmem");
    const Heap heap = ReadHeap();
    const AnonymousResident anonParts = ReadAnonymousResident();
    const int descriptors = OpenDescriptors();
    // What a trim hands back with the servers loaded: before the walks below, whose working
    // sets would otherwise be what it gives back.
    const long rssBeforeTrim = StatusKb("VmRSS");
    malloc_trim(0);
    const long rssTrimmed = StatusKb("VmRSS");
    const TreeCount trees = CountTrees(*scheduler);
    const TreeAccount account = AccountTrees(*scheduler);
    const int threads = scheduler->GetThreadCount();
    // The catalogs' idle handles and their caches, closed: what they held.
    const Heap heapBeforeClear = ReadHeap();
    const long rssBeforeClear = StatusKb("VmRSS");
    platform::database::HandlePool::Clear();
    const Heap heapCleared = ReadHeap();
    const long rssCleared = StatusKb("VmRSS");
    // The walks' working sets handed back, so that the stop and the next start begin from what
    // the engine itself left.
    malloc_trim(0);

    double peakAt = 0;
    long peakSeen = 0, anonPeak = 0;
    for (const Reading& r : readings) {
      if (r.all > peakSeen) peakSeen = r.all, peakAt = r.t;
      anonPeak = std::max(anonPeak, r.anon);
    }
    // Falls of more than 5 % of the peak between two readings, with the part that fell.
    std::string drops;
    for (size_t i = 1; i < readings.size(); ++i) {
      const long fall = readings[i - 1].all - readings[i].all;
      if (fall * 20 > peakSeen) {
        char text[128];
        std::snprintf(text, sizeof text, "%s%.0f MB at %.1f s (%.0f MB anonymous, %.0f MB mapped files)",
                      drops.empty() ? "" : ", ", Mb(fall), readings[i].t, Mb(readings[i - 1].anon - readings[i].anon),
                      Mb(readings[i - 1].file - readings[i].file));
        drops += text;
      }
    }
    std::string curve;
    for (size_t i = 0; i < readings.size(); i += std::max<size_t>(1, readings.size() / 10)) {
      char text[64];
      std::snprintf(text, sizeof text, "%s%.0f s %.0f/%.0f", curve.empty() ? "" : ", ", readings[i].t,
                    Mb(readings[i].anon), Mb(readings[i].file));
      curve += text;
    }
    scheduler->Destroy();
    scheduler.reset();
    const long rssStopped = StatusKb("VmRSS");
    const Heap heapStopped = ReadHeap();
    const AnonymousResident anonStopped = ReadAnonymousResident();
    int enclosures = 0;
    {
      GateLockGuard hold(GetNSEnclosureRegistry().GetLock());
      enclosures = GetNSEnclosureRegistry().GetCount();
    }

    const long treeHeapKb = heapCleared.inUseKb - heapStopped.inUseKb;
    const long metricBytes = trees.metrics * static_cast<long>(sizeof(SnmpMetric));
    // A history is one block of its samples (and the allocator's word before it) once sampled.
    const long historyBytes =
        trees.sampledMetrics * static_cast<long>(SnmpMetric::kHistorySize * sizeof(double) + sizeof(size_t));
    const long attributeBytes = trees.attributes * static_cast<long>(sizeof(SnmpAttribute));
    std::printf("start %d: every server sampled %.0f s after the start; peak resident %.0f MB at %.1f s, its "
                "anonymous part's peak %.0f MB (%.0f bytes a server above the start); before the start %.0f MB (%.0f "
                "MB anonymous); after the window %.0f MB: %.0f MB anonymous, %.0f MB mapped files (the catalogs)\n",
                cycle, allSampled, Mb(peak), peakAt, Mb(anonPeak), PerServer(anonPeak - anonBefore, servers),
                Mb(rssBefore), Mb(anonBefore), Mb(rss), Mb(anon), Mb(file));
    std::printf("  engine CPU through the window: %.2f processors (%d workers), %.3f ms a sample\n",
                windowCpu / std::max(1, window), threads,
                1000.0 * windowCpu / std::max(1.0, static_cast<double>(servers) * window / interval));
    std::printf("  resident through the start (s anonymous/mapped MB): %s\n  falls of more than 5 %% of the peak in "
                "100 ms: %s\n",
                curve.c_str(), drops.empty() ? "none" : drops.c_str());
    std::printf("  per server (bytes), of %.0f anonymous a server after the window:\n",
                PerServer(anon - anonBefore, servers));
    std::printf("    trees and everything else a server holds (heap in use, caches closed, less once stopped): %.0f\n",
                PerServer(treeHeapKb, servers));
    std::printf("      of it: %.1f nodes, %.1f metrics shown or sampled (%ld bytes each without the history: %.0f; "
                "%.1f of them with samples, their histories %.0f), %.1f other sampled attributes (%ld bytes each: "
                "%.0f), out-of-line strings of nodes %.0f and of the distinct identifiers %.0f; metric names: %zu "
                "distinct objects of %zu bytes in all\n",
                static_cast<double>(trees.nodes) / servers, static_cast<double>(trees.metrics) / servers,
                static_cast<long>(sizeof(SnmpMetric)), static_cast<double>(metricBytes) / servers,
                static_cast<double>(trees.sampledMetrics) / servers, static_cast<double>(historyBytes) / servers,
                static_cast<double>(trees.attributes) / servers, static_cast<long>(sizeof(SnmpAttribute)),
                static_cast<double>(attributeBytes) / servers, static_cast<double>(trees.nodeStringBytes) / servers,
                static_cast<double>(trees.metricStringBytes) / servers, trees.names.size(), trees.nameBytes);
    PrintAccount(account, servers, treeHeapKb);
    std::printf("    SNMP sessions: %d descriptors open in the process; a session %ld bytes while a worker's cycle "
                "holds it, %d workers: %.0f a server\n",
                descriptors, sessionBytes, threads, static_cast<double>(sessionBytes) * threads / servers);
    std::printf("    catalog handles' caches (closing the idle ones): heap %.0f, resident %.0f (mapped catalog pages "
                "and heap)\n",
                PerServer(heapBeforeClear.inUseKb - heapCleared.inUseKb, servers),
                PerServer(rssBeforeClear - rssCleared, servers));
    std::printf("    allocator: %d arenas (%d before the start), %.0f free inside them, %.0f handed back by a trim\n",
                heap.arenas, heapBefore.arenas, PerServer(heap.freeKb, servers), PerServer(rssBeforeTrim - rssTrimmed, servers));
    std::printf("    anonymous resident by mapping: main heap %.0f, other arenas' heaps %.0f, thread stacks %.0f (%.1f "
                "MB), the rest %.0f\n",
                PerServer(anonParts.mainHeap, servers), PerServer(anonParts.arenaHeaps, servers),
                PerServer(anonParts.stacks, servers), Mb(anonParts.stacks), PerServer(anonParts.other, servers));
    std::printf("  stopped: resident %.0f MB (%.0f MB anonymous), heap in use %.1f MB (%d storage enclosures still "
                "registered), free inside the arenas %.1f MB, %d arenas\n",
                Mb(rssStopped), Mb(StatusKb("RssAnon")), Mb(heapStopped.inUseKb), enclosures, Mb(heapStopped.freeKb),
                heapStopped.arenas);
    std::printf("    anonymous resident once stopped by mapping: main heap %.1f MB, other arenas' heaps %.1f MB, thread "
                "stacks %.1f MB, the rest %.1f MB\n",
                Mb(anonStopped.mainHeap), Mb(anonStopped.arenaHeaps), Mb(anonStopped.stacks), Mb(anonStopped.other));
    std::fflush(stdout);
  }
  return 0;
}
