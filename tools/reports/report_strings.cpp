/*
 * Looks up fixed report texts by number: a binary search in a table sorted by id, with the answer
 * handed out as a copy. The language comes from the product's setting or from the caller; a
 * Japanese lookup tries its own table first and falls back to the English one id by id. With no
 * Japanese table in place, both languages now give the English text. The tables are constant, so
 * searching them needs no lock, but the search is right only while the entries stay in ascending
 * id order.
 */
#include "tools/reports/report_strings.h"

#include <algorithm>
#include <iterator>

#include "foundation/text_helpers.h"

namespace {

struct ResourceText {
  // The search key: entries stand in ascending order of it. Gaps are allowed, as between 207 and
  // 296, and an id in a gap simply has no text.
  int id;
  // Points to a string literal, which lives as long as the program, so the pointer Find returns
  // needs no owner and does not go stale.
  const char* text;
};

// The English table, sorted by id. Column lines name the columns in the order the sections
// write their values (ids 186, 198, 204, 297, 299, 301).
const ResourceText kEnglish[] = {
    {132, "<Title> Workload Advisor Kit Summary Report </Title>"},
    {133, "Workload Advisor Kit Summary Report for "},
    {134, "</b></font><br><font face = Verdana size=2><b>Reporting from "},
    {135, " to "},
    {136, "<b><font face = Verdana size=2> Subsystem </font></b></td>"},
    {137, "<td><b><font face = Verdana size=2> % Normal </font> </b></td>"},
    {138, "<td><b><font face = Verdana size=2>% Minor </font> </b></td>"},
    {139, "<td><b><font face = Verdana size=2> % Major </font></b></td></tr>"},
    {140, "<tr><td><font face = Verdana size=2>Memory</font></td><td><font face = Verdana size=2>"},
    {141, "<tr><td><font face = Verdana size=2>Network Connections</font></td><td><font face = Verdana size=2>"},
    {142, "Port ID :&nbsp;"},
    {143, "<tr><td><font face = Verdana size=2>Storage</font></td><td><font face = Verdana size=2>"},
    {144,
     "<tr><td>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<font face = Verdana size=2> Array : </font><font face "
     "= Verdana size=2>"},
    {145, " </table><br><b><font face = Verdana size=2>Hardware Configuration as on  : "},
    {146, "<font face = Verdana size=2><b>Server Model: </b>"},
    {147, "<b>Processors</b></br>"},
    {148, "<b>Memory</b> <br> "},
    {149, "Total Memory: &nbsp;"},
    {150, "<b>Network Connections</b> <br> "},
    {151, "Integrated: "},
    {152, " (PCI Slot #  : "},
    {153, " (Port Id #  : "},
    {154, "<b>Storage</b><br>"},
    {155, "Array "},
    {156, "Logical Drive "},
    {157, "(***Failed Logical Drive***"},
    {158, "( Windows Physical Disk : "},
    {159, "Bus:"},
    {160, " (Unused) "},
    {161, " (Part of Array : "},
    {162, "&nbsp;Model Name:&nbsp;"},
    {164, "<b>Host Buses</b><br>"},
    {165, "&nbsp;(Slot # :&nbsp;"},
    {167, "Server Name : "},
    {168, "Data Starting : "},
    {169, "Data Ending : "},
    {170, "Server Model: "},
    {171,
     "Sample Time, Server Performance, Processor Performance, Average Processor Busy, Individual Processor Busy, "
     "Interrupts Per Sec, Processor Queue Length, Context Switches Per Sec, Memory Performance, Hard Page Faults Per "
     "Sec, Pages Input Per Sec, Page Faults Per Sec, Page Reads Per Sec, Available MBytes, NIC Performance, NIC MBytes "
     "Per Sec, Storage Performance, Storage Transfers Per Sec, Storage MBytes Per Sec, Host Bus  Performance, Host Bus "
     "MBytes Per Sec"},
    {172, "Tessel Array Controllers"},
    {173, "Controller Id, Name, PCI Slot"},
    {174, "Controller Id, Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, Millisec Per Transfer, Queue"},
    {175, "Tessel Array Logical Drives"},
    {176, "Controller Id, Drive Array, Logical Drive, Windows Physical Disk"},
    {177,
     "Controller Id, Drive Id, Sample Time, Reads Per Sec, Writes Per Sec, Reads MBytes Per Sec, Write MBytes Per Sec, "
     "Millisec Per Read, Millisec Per Write, Queue Length"},
    {178, "Tessel Array Physical Arrays"},
    {179, "Controller Id, Drive Array, SCSI Bus, Drive Bay, Disk Type"},
    {180,
     "Controller Id, Drive Array, Sample Time, Performance, Disk Reads Per Sec, Disk Writes Per Sec, Disk Read MBytes "
     "Per Sec, Disk Write MBytes Per Sec, Disk Millisec Per Read, Disk Millisec Per Write, Disk Queue Length"},
    {181, "SCSI Buses Attached to Tessel Array Controllers"},
    {182, "Controller Id, SCSI Bus, Enclosure Type"},
    {183, "Controller Id, SCSI Bus, Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, SCSI Bus Utilization Pct"},
    {184, "Fibre Channel Host Bus Adapters"},
    {185, "HBA Id, PCI Slot, Controller Model"},
    {186,
     "HBA Id, Sample Time, Transfers Per Sec, MBytes Per Sec, Performance, Millisec Per Transfer, HBA Queue, Port "
     "Utilization"},
    {187, "Fibre Channel Enclosures"},
    {188, "Enclosure, Model, Name"},
    {189, "Enclosure, Sample Time, Transfers Per Sec, MBytes Per Sec, Millisec Per Transfer, Enclosure Queue"},
    {190, "SCSI Adapters"},
    {191, "Adapter, PCI Slot, Model"},
    {192, "Adapter, Sample Time, Transfers Per Sec, MBytes Per Sec"},
    {193, "SCSI Buses attached to SCSI Adapters"},
    {194, "Adapter, Bus, Model"},
    {195, "Adapter, Bus, Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, SCSI_Bus Utilization Pct"},
    {196, "SCSI Drives attached to SCSI Adapters"},
    {197, "Adapter, Bus, Drive Bay, Model"},
    {198,
     "Adapter, Bus, Drive Bay, Performance, Sample Time, Reads Per Sec, Writes Per Sec, Read MBytes Per Sec, Write "
     "MBytes Per Sec, Millisec Per Read, Millisec Per Write, Queue Length"},
    {199, "Host Buses"},
    {200, "Bus, Device, Name"},
    {201, "Bus, Sample Time, Performance, MBytes Per Sec, Bus Utilization%"},
    {202, "NICs"},
    {203, "NIC ID, PCI Slot, Name"},
    {204, "NIC Id, Sample Time, Performance, MBits Sent Per Sec, MBits Received Per Sec"},
    {205, "NIC Ports"},
    {206, "Port Id, NIC Id,Model Name"},
    {207,
     "Port Id, NIC Id, Sample Time, Performance, MBits Sent Per Sec, Mbits Received Per Sec, Send Utilization, Receive "
     "Utilization"},
    {296, "Controller, Model_Name"},
    {297, "Controller, Sample time, Transfers Per Sec, MBytes Per Sec, Millisec Per Transfer, Queue Length"},
    {298, "Controller, Channel"},
    {299, "Controller, Channel, Sample Time, Transfers Per Sec, MBytes Per Sec"},
    {300, "Controller, Drive Array"},
    {301,
     "Controller, Drive Array, Sample Time, Reads Per Sec, Writes Per Sec, Read MBytes Per Sec, Write MBytes Per Sec, "
     "Millisec Per Read, Millisec Per Write"},
    {400, "Primary Bus"},
    {401, "Secondary Bus"},
    {402, "Tertiary Bus"},
    {403, "Compatability Bus"},
    {404, "Server Feature Bus"},
    {405, "Primary Bus (Bus 0)"},
    {406, "Internal Bus 1"},
    {407, "Internal Bus 2"},
    {408, "Internal Bus 3"},
    {409, "Internal Drive Cage"},
    {410, "External Drive Enclosure"},
    {411, "(Empty)"},
    {412, "Unknown"},
    {413, "Slots 1-2 (Bus 2)"},
    {414, "Slots 3-4 (Bus 5)"},
    {415, "Slots 3-6 (Bus 1)"},
    {416, "Slots 1-2 (Bus 7)"},
    {417, "Slots 5-6 (Bus 6)"},
    {418, "Slots 3-4 (Bus 10)"},
    {419, "Slots 1-2"},
    {420, "Slots 3-4"},
    {421, "Slots 5-6"},
    {422, "Slot 7"},
    {423, "Slot 1 (Bus 3)"},
    {424, "Slots 2-3 (Bus 6)"},
    {425, "Slots 1-2 (Bus 10)"},
    {426, "Slots 3-4 (Bus 6)"},
    {427, "Slots 5-6 (Bus 2)"},
    {428, "Slots 1-2 (Bus 1)"},
    {429, "Slots 3-4 (Bus 2)"},
    {430, "Slots 5-6 (Bus 3)"},
    {431, "Slots 7-8 (Bus 4)"},
    {432, "Slot 9 (Bus 5)"},
    {433, "Slots 10-11 (Bus 6)"},
    {434, "Configuration Time: "},
    {435, "No logged data found from "},
    {436, " to generate Report"},
    {437, "<tr><td><font face = Verdana size=2>Processors</font></td><td><font face = Verdana size=2>"},
    {438, "<tr><td><font face = Verdana size=2>Host Buses</font></td><td><font face = Verdana size=2>"},
    {440, "No SQL Query generated."},
    {441, "SQL QUERY USED TO GENERATE CSV REPORT:"},
    {442, "SQL QUERY USED TO GENERATE SUMMARY REPORT:"},
    {443, "(Note: Following Queries use"},
    {444, "to refer to this server)"},
    {445, "SQL QUERY USED TO GENERATE STATIC ANALYSIS REPORT:"},
    {446, "No configuration data found from "},
    {447, "Disk "},
    {448, "Configuration From : "},
    {449, "Configuration To : "},
    {450, "Network Storage Enclosure Name: "},
    {451, "Network Storage Enclosure Model: "},
    {452, "Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, Millisec Per Transfer,  Queue Length"},
    {453, "Network Storage Controller"},
    {454,
     "Controller Slot, Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, Millisec Per Transfer, Queue"},
    {455, "Network Storage Logical Drives"},
    {456, "Drive Array, Drive ID"},
    {457,
     "Drive ID, Sample Time, Performance, Reads Per Sec, Writes Per Sec, Reads MBytes Per Sec, Write MBytes Per Sec, "
     "Millisec Per Read, Millisec Per Write, Queue Length"},
    {458, "Network Storage Shared Server"},
    {459, "Drive ID, Shared Server ID, Drive Shared on Server"},
    {460,
     "Shared Server ID, Sample Time, Performance, Reads Per Sec, Writes Per Sec, Reads MBytes Per Sec, Write MBytes "
     "Per Sec, Millisec Per Read, Millisec Per Write, Queue Length"},
    {461, "Network Storage SCSI Bus"},
    {462, "SCSI Bus, Model ID, Name"},
    {463, "SCSI Bus, Sample Time, Performance, Transfers Per Sec, MBytes Per Sec, SCSI_Bus Utilization Pct"},
    {467, "Controller Slot, Model ID, Name"},
    {468, "to refer to this network storage)"},
    {469, "Static Analysis Report"},
    {470, "<Title> Workload Advisor Kit Static Analysis Report </Title>"},
    {471, "Hardware Configuration as on  : "},
};

// The Japanese table holds the Japanese texts the product was given; an id it lacks is
// answered from the English table. None of the report texts has a Japanese text yet.
const ResourceText* const kJapanese = nullptr;
// The number of entries behind kJapanese, stated separately because std::size cannot measure a
// pointer. It has to change together with the table: too large a count would send the search past
// the last entry, too small a one would hide entries at the end. A Japanese table needs ascending
// ids as well, and IsEnglishTableSorted does not look at it.
constexpr size_t kJapaneseCount = 0;

// Binary search for one id; null when the table is missing or has no such id. The table must be
// sorted by id, or the halving can step past an entry that is there. For example, 165 finds its
// own entry, while 166 stops at the entry for 167, whose id differs, and gives null.
const char* Find(const ResourceText* table, size_t count, int id) {
  // kJapanese is null at present, and this return is what sends a Japanese lookup on to the
  // English table.
  if (table == nullptr) return nullptr;
  const ResourceText* end = table + count;
  // The first entry whose id is not below the wanted one: either the match or the place where it
  // would stand.
  const ResourceText* it =
      std::lower_bound(table, end, id, [](const ResourceText& entry, int wanted) { return entry.id < wanted; });
  // The end test has to come first: for an id above the last one, such as 472, the search stops at
  // end, where there is no entry to read.
  return it != end && it->id == id ? it->text : nullptr;
}

}  // namespace

bool IsJapaneseReportLanguage() {
  // The comparison is exact, so "JA", "ja-JP" or an empty value all select English.
  return ReadRegistryString(HKEY_LOCAL_MACHINE_TEXT, kLanguageRegistryKey, "Language") == "ja";
}

// Each call reads the registry setting afresh. Code that loads many texts for one report can read
// the language once and pass it to the other overload, which saves the repeated reads and keeps to
// one language if the setting changes meanwhile.
std::string LoadResourceText(int id) { return LoadResourceText(id, IsJapaneseReportLanguage()); }

std::string LoadResourceText(int id, bool japanese) {
  const char* text = japanese ? Find(kJapanese, kJapaneseCount, id) : nullptr;
  // Reached for English and for an id the Japanese search did not find, so the fallback works text
  // by text, and a partly filled Japanese table would give a mix of languages. std::size follows
  // the array, so a new English entry needs no count changed.
  if (text == nullptr) text = Find(kEnglish, std::size(kEnglish), id);
  // The id is in neither table. Building a std::string from a null pointer is undefined, so this
  // return has to stand before the copy.
  if (text == nullptr) return "";
  std::string result(text);
  // Counted in bytes, not characters: 1023 bytes pass whole and a text of 1024 loses its last one.
  // The English texts are all shorter, so none of them is cut.
  if (result.size() > 1023) result.resize(1023);  // the loader's buffer holds 1023 bytes of text
  return result;
}

// Compares neighbouring ids along the table. Equal neighbours also pass, as neither is less than
// the other; Find would then answer with the first of the two and the second would not be reached.
bool IsEnglishTableSorted() {
  return std::is_sorted(std::begin(kEnglish), std::end(kEnglish),
                        [](const ResourceText& a, const ResourceText& b) { return a.id < b.id; });
}
