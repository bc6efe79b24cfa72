// The enclosure's agent walks: discovery of its controllers, SCSI buses, physical and
// logical drives, their revalidation, and the linking of drives into arrays and buses.
#include <algorithm>

#include "engine/storage/fibre/ns_array.h"
#include "engine/storage/fibre/ns_cntlr.h"
#include "engine/storage/fibre/ns_encl.h"
#include "engine/storage/fibre/ns_lgcl_drive.h"
#include "engine/storage/fibre/ns_phy_drive.h"
#include "engine/storage/fibre/ns_scsi_bus.h"
#include "foundation/cwolk_exception.h"
#include "foundation/snmp_table_walk.h"
#include "foundation/text_helpers.h"

namespace {

// Reads an enclosure's controllers, drives and buses from its agent's SNMP tables into the
// enclosure's lists, and later compares the lists with the tables. A discovery walk follows one
// column, fetches a row's other columns by the same suffix and appends one object per row. A
// revalidation walk finds the row's object, stores new values in it and gathers flags telling
// whether something changed or a reload is needed. Linking comes after discovery: it groups drives
// into arrays by the logical drives' member ids, attaches drives to buses, then builds and writes
// the tree.
constexpr double kBytesPerMiBInMillions = 1.048576;

// Each octet is one drive index, so ids lie between 0 and 255: the octets 0, 1, 5 give the list 0,
// 1, 5. The order is kept, since the front id picks the array at linking.
std::vector<int32_t> IdList(const std::vector<uint8_t>& octets) { return {octets.begin(), octets.end()}; }

// One MiB is 1,048,576 bytes, or 1.048576 million, so 1000 MiB make 1048.576 and are stored as
// 1049.
int32_t MillionsOfBytes(int32_t mib) { return static_cast<int32_t>(RoundHalfUp(mib * kBytesPerMiBInMillions)); }

}  // namespace

// ---------------------------------------------------------------------------------- walks

template <typename Visit>
bool NSEncl::Walk(SnmpSession& session, const char* entry, int column, int storageIndex, Visit visit) {
  // With column 3 and storageIndex 2 the walk covers the names under 3.2, and row 5 reaches visit
  // as the suffix 2.5, from which Column names the row's other columns. The column number is
  // joined straight to the entry text, so that text has to end in its own dot.
  const std::string index = IntToText(storageIndex);
  SnmpTableWalk walk(session, entry + IntToText(column) + "." + index);
  SnmpValue row;
  try {
    while (walk.Next(row)) {
      const SnmpOid name = row.GetNameOid();
      const int32_t rowIndex = static_cast<int32_t>(name.GetComponent(name.GetLength() - 1));
      // A visit that answers false ends the walk early, yet Walk still returns true, because no
      // read failed. The revalidations set kReloadNeeded before they stop in this way.
      if (!visit(row, index + "." + IntToText(rowIndex), rowIndex)) break;
    }
  } catch (const CWOLKException&) {
    // Covers failures of the walk itself and of the reads made inside visit. Objects appended for
    // earlier rows stay in their list, so after false the list may be partial.
    return false;
  }
  return true;
}

namespace {

std::string Column(const char* entry, int column, const std::string& suffix) {
  return entry + IntToText(column) + "." + suffix;
}

}  // namespace

bool NSEncl::DiscoverControllers(SnmpSession& session, int storageIndex) {
  return Walk(session, kControllerEntry, 1, storageIndex, [&](const SnmpValue&, const std::string& sfx, int32_t row) {
    auto c = std::make_unique<NSCntlr>();
    c->SetModelId(session.GetInteger(Column(kControllerEntry, 3, sfx)));
    c->SetControllerStatus(session.GetInteger(Column(kControllerEntry, 5, sfx)));
    c->SetControllerRole(session.GetInteger(Column(kControllerEntry, 10, sfx)));
    c->SetRedundancyMode(session.GetInteger(Column(kControllerEntry, 11, sfx)));
    c->SetSlot(row);
    c->SetEnclosure(this);
    // Appending comes last: if one of the reads above throws, the half-filled controller goes away
    // with its unique_ptr and never enters the list. The other discovery walks keep the same
    // order.
    m_vControllers.push_back(std::move(c));
    return true;
  });
}

bool NSEncl::DiscoverLogicalDrives(SnmpSession& session, int storageIndex) {
  return Walk(session, kLogicalDriveEntry, 3, storageIndex,
              [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                auto ld = std::make_unique<NSLgclDrive>();
                ld->GetRaidLevelValue().SetFromFaultTolerance(reply.GetInteger());
                ld->SetDriveStatus(session.GetInteger(Column(kLogicalDriveEntry, 4, sfx)));
                const int32_t mib = session.GetInteger(Column(kLogicalDriveEntry, 9, sfx));
                // The MiB count is kept as read beside the converted size, because revalidation
                // compares the raw reading.
                ld->SetReportedSize(mib);
                ld->SetSize(MillionsOfBytes(mib));
                ld->SetStripeFactor(session.GetInteger(Column(kLogicalDriveEntry, 12, sfx)));
                // The lists hold row numbers of physical drives. Nothing is resolved here, so the
                // drives may be discovered later; LinkComponents looks them up.
                ld->GetMemberDriveIndexes() = IdList(session.GetBytes(Column(kLogicalDriveEntry, 10, sfx)));
                ld->GetSpareDriveIndexes() = IdList(session.GetBytes(Column(kLogicalDriveEntry, 8, sfx)));
                ld->SetCacheStatus(session.GetInteger(Column(kLogicalDriveEntry, 7, sfx)));
                ld->SetNumber(row);
                ld->SetControllerIndex(storageIndex);
                ld->SetEnclosure(this);
                m_vLogicalDrives.push_back(std::move(ld));
                return true;
              });
}

bool NSEncl::DiscoverScsiBuses(SnmpSession& session, int storageIndex) {
  return Walk(session, kScsiBusEntry, 4, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
    auto bus = std::make_unique<NSScsiBus>();
    bus->SetDriveBays(reply.GetInteger());
    bus->SetReportedState(session.GetInteger(Column(kScsiBusEntry, 5, sfx)));
    bus->LookupEnclosure(session.GetText(Column(kScsiBusEntry, 9, sfx)));
    bus->SetReportedKind(session.GetInteger(Column(kScsiBusEntry, 14, sfx)));
    bus->SetBusNumber(row);
    m_vScsiBuses.push_back(std::move(bus));
    return true;
  });
}

bool NSEncl::DiscoverPhysicalDrives(SnmpSession& session, int storageIndex) {
  return Walk(session, kPhysicalDriveEntry, 3, storageIndex, [&](const SnmpValue&, const std::string& sfx, int32_t row) {
    auto d = std::make_unique<NSPhyDrive>();
    d->SetScsiId(session.GetInteger(Column(kPhysicalDriveEntry, 5, sfx)));
    const int32_t mib = session.GetInteger(Column(kPhysicalDriveEntry, 38, sfx));
    d->SetMiBSize(mib);
    d->SetMBytes(MillionsOfBytes(mib));
    const int32_t status = session.GetInteger(Column(kPhysicalDriveEntry, 6, sfx));
    d->SetDriveStatus(status);
    d->SetBusNumber(session.GetInteger(Column(kPhysicalDriveEntry, 42, sfx)));
    const int32_t width = session.GetInteger(Column(kPhysicalDriveEntry, 45, sfx));
    const int32_t rate = session.GetInteger(Column(kPhysicalDriveEntry, 46, sfx));
    d->SetBusWidth(width);
    d->SetTransferRate(rate);
    d->SetCurrentProtocol(rate, width);
    // A status of 3 gives kMember, a status of 2 gives kUnassigned. CountUnassignedDrives goes by
    // this state, and through it the enclosure's configuration issues.
    d->SetMembershipState(status > 2 ? ArrayPhysicalDrive::kMember : ArrayPhysicalDrive::kUnassigned);
    d->LookupModel(session.GetText(Column(kPhysicalDriveEntry, 3, sfx)));
    d->SetDriveIndex(row);
    d->SetControllerIndex(storageIndex);
    m_vPhysicalDrives.push_back(std::move(d));
    return true;
  });
}

namespace {

// Runs a revalidation walk: each row's comparison answers false to end the walk with
// kReloadNeeded; a read failure reloads too, as does a row count other than the list's.
template <typename Walker>
uint32_t Revalidate(size_t listSize, Walker walk) {
  uint32_t flags = 0;
  size_t rows = 0;
  const bool ended = walk(flags, rows);
  // The flags gathered before the failed read are dropped, although new values may already be
  // stored in some objects.
  if (!ended) return kReloadNeeded;
  // A walk stopped early has set kReloadNeeded, and its count says nothing, so only a full walk is
  // counted. With 8 drives in the list and 7 known rows, no single row looks wrong and the count
  // alone finds the missing drive. The size is that of the whole list, which therefore has to hold
  // the rows of one storage index.
  if (!(flags & kReloadNeeded) && rows != listSize) flags |= kReloadNeeded;
  return flags;
}

template <typename List, typename Key>
auto FindByRow(const List& list, int32_t row, Key key) -> decltype(list.front().get()) {
  // The first match wins; null means the row has no object, which the callers answer with a
  // reload. The pointer is borrowed, as the list keeps ownership.
  for (const auto& item : list)
    if (key(*item) == row) return item.get();
  return nullptr;
}

}  // namespace

uint32_t NSEncl::RevalidateControllers(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vControllers.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kControllerEntry, 3, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
      NSCntlr* c = FindByRow(m_vControllers, row, [](const NSCntlr& x) { return x.GetSlot(); });
      if (c == nullptr) {
        flags |= kReloadNeeded;
        return false;
      }
      const int32_t model = reply.GetInteger();
      if (model != c->GetModelId()) {
        c->SetModelId(model);
        flags |= kValueChanged | kIdentityChanged;
      }
      const int32_t status = session.GetInteger(Column(kControllerEntry, 5, sfx));
      if (status != c->GetControllerStatus()) {
        // Only a step into or out of status 2 is flagged: 2 to 3 raises kValueChanged, 3 to 4 is
        // stored without a flag. The test needs the old status, so it comes before the new one is
        // set.
        if (status == 2 || c->GetControllerStatus() == 2) flags |= kValueChanged;
        c->SetControllerStatus(status);
      }
      const int32_t role = session.GetInteger(Column(kControllerEntry, 10, sfx));
      if (role != c->GetControllerRole()) {
        c->SetControllerRole(role);
        flags |= kValueChanged;
      }
      const int32_t mode = session.GetInteger(Column(kControllerEntry, 11, sfx));
      if (mode != c->GetRedundancyMode()) {
        c->SetRedundancyMode(mode);
        flags |= kValueChanged;
      }
      ++rows;
      return true;
    });
  });
}

uint32_t NSEncl::RevalidateLogicalDrives(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vLogicalDrives.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kLogicalDriveEntry, 3, storageIndex,
                [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                  NSLgclDrive* ld = FindByRow(m_vLogicalDrives, row, [](const NSLgclDrive& x) { return x.GetNumber(); });
                  if (ld == nullptr) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  const int32_t faultTolerance = reply.GetInteger();
                  if (!ld->GetRaidLevelValue().MatchesFaultTolerance(faultTolerance)) {
                    ld->GetRaidLevelValue().SetFromFaultTolerance(faultTolerance);
                    flags |= kValueChanged;
                  }
                  const int32_t status = session.GetInteger(Column(kLogicalDriveEntry, 4, sfx));
                  if (status != ld->GetDriveStatus()) {
                    // The flag follows the OK state rather than the raw status, so the old state
                    // is taken before the new status overwrites it. A move between two statuses
                    // that are both OK, or both not, is stored without a flag.
                    const bool wasOk = ld->IsStatusOk();
                    ld->SetDriveStatus(status);
                    if (ld->IsStatusOk() != wasOk) flags |= kValueChanged;
                  }
                  const int32_t mib = session.GetInteger(Column(kLogicalDriveEntry, 9, sfx));
                  if (mib != ld->GetReportedSize()) {
                    ld->SetReportedSize(mib);
                    ld->SetSize(MillionsOfBytes(mib));
                    flags |= kValueChanged;
                  }
                  const int32_t stripe = session.GetInteger(Column(kLogicalDriveEntry, 12, sfx));
                  if (stripe != ld->GetStripeFactor()) {
                    ld->SetStripeFactor(stripe);
                    flags |= kValueChanged;
                  }
                  // Order counts as well as content: 1, 2 against 2, 1 is a difference. It needs a
                  // reload because LinkComponents built the arrays from these lists, and replacing
                  // a list here would leave the arrays as they were.
                  if (IdList(session.GetBytes(Column(kLogicalDriveEntry, 10, sfx))) != ld->GetMemberDriveIndexes() ||
                      IdList(session.GetBytes(Column(kLogicalDriveEntry, 8, sfx))) != ld->GetSpareDriveIndexes()) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  const int32_t cache = session.GetInteger(Column(kLogicalDriveEntry, 7, sfx));
                  if (cache != ld->GetCacheStatus()) {
                    ld->SetCacheStatus(cache);
                    flags |= kValueChanged;
                  }
                  ++rows;
                  return true;
                });
  });
}

uint32_t NSEncl::RevalidateScsiBuses(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vScsiBuses.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kScsiBusEntry, 4, storageIndex, [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
      NSScsiBus* bus = FindByRow(m_vScsiBuses, row, [](const NSScsiBus& x) { return x.GetBusNumber(); });
      if (bus == nullptr) {
        flags |= kReloadNeeded;
        return false;
      }
      reply.GetInteger();  // read for its type only
      const int32_t state = session.GetInteger(Column(kScsiBusEntry, 5, sfx));
      if (state != bus->GetReportedState()) {
        bus->SetReportedState(state);
        flags |= kValueChanged;
      }
      const std::string model = session.GetText(Column(kScsiBusEntry, 9, sfx));
      if (model != bus->GetEnclosureModelString()) {
        // For the difference to be flagged once and not on each revalidation,
        // GetEnclosureModelString has to return this text after the lookup.
        bus->LookupEnclosure(model);
        flags |= kValueChanged | kIdentityChanged;
      }
      ++rows;
      return true;
    });
  });
}

uint32_t NSEncl::RevalidatePhysicalDrives(SnmpSession& session, int storageIndex) {
  return Revalidate(m_vPhysicalDrives.size(), [&](uint32_t& flags, size_t& rows) {
    return Walk(session, kPhysicalDriveEntry, 3, storageIndex,
                [&](const SnmpValue& reply, const std::string& sfx, int32_t row) {
                  NSPhyDrive* d = FindByRow(m_vPhysicalDrives, row, [](const NSPhyDrive& x) { return x.GetDriveIndex(); });
                  if (d == nullptr) {
                    flags |= kReloadNeeded;
                    return false;
                  }
                  // The model is the last word of the reported text. A drive discovered with a
                  // longer text and no table row differs once, is looked up by the word and
                  // keeps it; later revalidations then find the same word.
                  std::string reported = reply.GetText();
                  TrimRight(reported);
                  // The word runs to the end of the text, so trailing blanks have to be trimmed
                  // first; left on, they would make an unchanged model differ.
                  const std::string word = reported.substr(LastWordStart(reported));
                  if (word != d->GetModelNumber()) {
                    d->LookupModel(word);
                    flags |= kValueChanged | kIdentityChanged;
                  }
                  const int32_t mib = session.GetInteger(Column(kPhysicalDriveEntry, 38, sfx));
                  if (mib != d->GetMiBSize()) {
                    d->SetMiBSize(mib);
                    d->SetMBytes(MillionsOfBytes(mib));
                    flags |= kValueChanged | kIdentityChanged;
                  }
                  const int32_t status = session.GetInteger(Column(kPhysicalDriveEntry, 6, sfx));
                  if (status != d->GetDriveStatus()) {
                    // Taken before the new status is stored, because only a change of the failed
                    // state is flagged.
                    const bool wasFailed = d->IsFailed();
                    d->SetDriveStatus(status);
                    if (d->IsFailed() != wasFailed) flags |= kValueChanged;
                  }
                  const int32_t width = session.GetInteger(Column(kPhysicalDriveEntry, 45, sfx));
                  if (width != d->GetBusWidth()) {
                    d->SetBusWidth(width);
                    // The stored rate may still be the old one here. If it changed too, the next
                    // block works out the protocol again with both new values.
                    d->SetCurrentProtocol(d->GetTransferRate(), width);
                    flags |= kValueChanged;
                  }
                  const int32_t rate = session.GetInteger(Column(kPhysicalDriveEntry, 46, sfx));
                  if (rate != d->GetTransferRate()) {
                    d->SetTransferRate(rate);
                    d->SetCurrentProtocol(rate, d->GetBusWidth());
                    flags |= kValueChanged;
                  }
                  ++rows;
                  return true;
                });
  });
}

// Steps back over trailing blanks, then over the word to the blank before it, and answers the
// position after that blank. In "ABC DE" the index goes from 5 to the blank at 3, giving 4; in
// "ABC" it runs down to -1, giving 0, which is why it is signed.
size_t NSEncl::LastWordStart(const std::string& text) {
  if (text.empty()) return 0;
  long i = static_cast<long>(text.size()) - 1;
  while (i > 0 && text[i] == ' ') --i;
  // Index 0 is reached by a single character, with or without blanks after it, or by blanks alone.
  if (i == 0) return 0;
  while (i >= 0 && text[i] != ' ') --i;
  return static_cast<size_t>(i + 1);
}

// ---------------------------------------------------------------------------------- linking

NSPhyDrive* NSEncl::FindPhysicalDrive(int32_t id) const {
  for (const auto& d : m_vPhysicalDrives)
    if (d->GetDriveIndex() == id) return d.get();
  return nullptr;
}

NSArray* NSEncl::FindArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>&) const {
  // The first member stands for the whole set: if it is already in an array, the logical drive
  // belongs there. Two logical drives that both list 0, 1, 2 thus share the array made for the
  // first of them.
  if (ids.empty()) return nullptr;
  NSPhyDrive* first = FindPhysicalDrive(ids.front());
  if (first == nullptr || !first->IsInArray()) return nullptr;
  // Null if the drive's array is not an NSArray. CreateArrayOfDrives then refuses too, as the
  // drive is in an array, and the logical drive stays unlinked.
  return dynamic_cast<NSArray*>(first->GetArray());
}

NSArray* NSEncl::CreateArrayOfDrives(const std::vector<int32_t>& ids, const std::vector<int32_t>&) {
  if (ids.empty()) return nullptr;
  NSPhyDrive* first = FindPhysicalDrive(ids.front());
  // Tested before AddDriveArray, so that a refusal leaves no empty array in the list.
  if (first == nullptr || first->IsInArray()) return nullptr;
  NSArray* array = AddDriveArray();
  array->AddPhysicalDrive(first);
  // Later ids that match no drive are skipped, so the array can hold fewer drives than the list
  // names.
  for (size_t i = 1; i < ids.size(); ++i)
    if (NSPhyDrive* d = FindPhysicalDrive(ids[i])) array->AddPhysicalDrive(d);
  return array;
}

NSArray* NSEncl::AddDriveArray() {
  m_vDriveArrays.push_back(std::make_unique<NSArray>());
  // The letter is the list's size after the append: 1 for the first array, 3 for the third. The
  // unique_ptr keeps the returned pointer good when the vector grows.
  m_vDriveArrays.back()->SetArrayLetter(static_cast<int>(m_vDriveArrays.size()));
  return m_vDriveArrays.back().get();
}

int NSEncl::CountUnassignedDrives() const {
  return static_cast<int>(std::count_if(m_vPhysicalDrives.begin(), m_vPhysicalDrives.end(), [](const auto& d) {
    return d->GetMembershipState() == ArrayPhysicalDrive::kUnassigned;
  }));
}

bool NSEncl::LinkComponents() {
  // Only modes 2 to 4 are taken over, the ones WriteConfigText has a line for. If several
  // controllers report one, the last decides; if none does, the former value stays.
  for (auto& c : m_vControllers)
    if (c->GetRedundancyMode() >= 2 && c->GetRedundancyMode() <= 4) m_iRedundancyMode = c->GetRedundancyMode();
  for (auto& ld : m_vLogicalDrives) {
    const std::vector<int32_t>& ids = ld->GetMemberDriveIndexes();
    NSArray* array = FindArrayOfDrives(ids, ld->GetSpareDriveIndexes());
    if (array == nullptr) array = CreateArrayOfDrives(ids, ld->GetSpareDriveIndexes());
    if (array == nullptr) continue;
    array->AddLogicalDrive(ld.get());
    ld->SetDriveArray(array);
    ld->SetArrayLetter(array->GetArrayLetter());
    // Counted from the array and not from the id list, so ids without a drive are left out.
    ld->SetDiskCount(array->GetPhysicalDriveCount());
  }
  for (auto& d : m_vPhysicalDrives) {
    for (auto& bus : m_vScsiBuses) {
      if (d->GetBusNumber() == bus->GetBusNumber()) {
        bus->AddDrive(d.get());
        d->SetBus(bus.get());
      }
    }
  }
  AttachDriveDisplayMetrics();
  // The child list and the tree file are made from the arrays and buses, so both wait until the
  // linking is done. Writing the file also gives the nodes their keys, and ReadLastConfig later
  // reads the file back.
  BuildChildList();
  WriteConfigTree(nullptr);
  // The verdict is kept through SetValid; LinkComponents returns true whatever it is.
  CheckValid();
  return true;
}
