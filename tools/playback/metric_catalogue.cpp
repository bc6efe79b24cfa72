/*
 * Maps a node kind to the metrics table and the metrics that playback shows for it, all of it
 * fixed data. Each kSet array is an ordered list of column, label and scale limit; kKinds pairs a
 * table name with one of those lists, and FindCatalogueKind picks the row by its position.
 * PlaybackAnalyzer::SetNodeKind then copies the chosen list, in order, into its parallel label,
 * column and limit vectors. Reordering a set therefore reorders what the analyzer holds, and a
 * column has to exist in the table of each kind that uses the set.
 */
#include "tools/playback/metric_catalogue.h"

#include <iterator>

namespace {

using Metric = CatalogueMetric;

using KindEntry = CatalogueKind;

// Sets shared by several kinds, listed once.
const Metric kSetA[] = {
    {"Average_Processor_Busy",
     "<!=CSST_Average_Processor=RUXMSG>Average Processor Utilization%<!/CSST_Average_Processor>", 1},
    {"Available_MBytes",
     "<!=MSST_Available_MBytes=RUXMSG>Available MBytes<!/MSST_Available_MBytes>", 0},
    {"Page_Faults_Per_Sec",
     "<!=MSST_Page_Faults_Sec=RUXMSG>Page Faults/Sec<!/MSST_Page_Faults_Sec>", 1},
    {"NIC_MBytes_Per_Sec",
     "<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec<!/NSST_Network_MBytes_Sec>", 100},
    {"Storage_MBytes_Per_Sec",
     "<!=STOSST_Storage_MBytes_Sec=RUXMSG>Storage MBytes/Sec<!/STOSST_Storage_MBytes_Sec>", 100},
    {"Host_Bus_MBytes_Per_Sec",
     "<!=PSST_PCI_MBytes_Sec=RUXMSG>Host Bus MBytes/Sec<!/PSST_PCI_MBytes_Sec>", 100},
};
// A limit below 1 only lets a graph shrink the first two rates: at 0.01 a reading of 5000 is drawn
// no higher than 50. Average_Processor_Busy repeats the row of kSetA, so a change to its label or
// limit belongs in both.
const Metric kSetB[] = {
    {"Context_Switches_Per_Sec",
     "<!=CSST_Context_Switches=RUXMSG>Context Switches/Sec<!/CSST_Context_Switches>", 0.01},
    {"Interrupts_Per_Sec",
     "<!=CSST_Interrupts=RUXMSG>Interrupts/Sec<!/CSST_Interrupts>", 0.01},
    {"Highest_Processor_Busy",
     "<!=CSST_Highest_Processor=RUXMSG>Busiest Processor Utilization%<!/CSST_Highest_Processor>", 1},
    {"Average_Processor_Busy",
     "<!=CSST_Average_Processor=RUXMSG>Average Processor Utilization%<!/CSST_Average_Processor>", 1},
};
// Two rows carry limit 0, which lifts the cap and is not a factor to multiply by. Available_MBytes
// and Page_Faults_Per_Sec are the same rows as in kSetA.
const Metric kSetC[] = {
    {"Available_MBytes",
     "<!=MSST_Available_MBytes=RUXMSG>Available MBytes<!/MSST_Available_MBytes>", 0},
    {"Page_Reads_Per_Sec",
     "<!=MSST_Page_Reads_Sec=RUXMSG>Page Reads/Sec<!/MSST_Page_Reads_Sec>", 1},
    {"Pages_Input_Per_Sec",
     "<!=MSST_Pages_Input_Sec=RUXMSG>Pages Input/Sec<!/MSST_Pages_Input_Sec>", 0},
    {"Page_Faults_Per_Sec",
     "<!=MSST_Page_Faults_Sec=RUXMSG>Page Faults/Sec<!/MSST_Page_Faults_Sec>", 1},
    {"Hard_Page_Fault_Pct",
     "<!=MSST_Hard_Page_Faults=RUXMSG>%Hard Page Faults<!/MSST_Hard_Page_Faults>", 1},
};
// Serves kinds 4 and 7, so Network_Metrics and NIC_Metrics both need these three columns. The
// first label is the one kSetA gives to NIC_MBytes_Per_Sec: the column name differs by table while
// the shown text stays the same.
const Metric kSetD[] = {
    {"MBytes_Per_Sec",
     "<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec<!/NSST_Network_MBytes_Sec>", 100},
    {"MBits_TX_Per_Sec",
     "<!=NET_TX_MBits_Sec=RUXMSG>TX MBits/Sec<!/NET_TX_MBits_Sec>", 100},
    {"MBits_RX_Per_Sec",
     "<!=NET_RX_MBits_Sec=RUXMSG>RX MBits/Sec<!/NET_RX_MBits_Sec>", 100},
};
// Storage_MBytes_Per_Sec of kSetA and MBytes_Per_Sec here share a label but not a column name, so
// the row cannot be copied between the two sets unchanged.
const Metric kSetE[] = {
    {"Transfers_Per_Sec",
     "<!=STOSST_Storage_Transfers_Sec=RUXMSG>Storage Transfers/Sec<!/STOSST_Storage_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STOSST_Storage_MBytes_Sec=RUXMSG>Storage MBytes/Sec<!/STOSST_Storage_MBytes_Sec>", 100},
};
const Metric kSetF[] = {
    {"MBytes_Per_Sec",
     "<!=PSST_PCI_MBytes_Sec=RUXMSG>Host Bus MBytes/Sec<!/PSST_PCI_MBytes_Sec>", 100},
};
// Starts with the three rows of kSetD and adds utilization percentages. The rows are repeated
// because a kind's entry holds one pointer and one count, so a set cannot include another; edit
// both together.
const Metric kSetG[] = {
    {"MBytes_Per_Sec",
     "<!=NSST_Network_MBytes_Sec=RUXMSG>Network MBytes/Sec<!/NSST_Network_MBytes_Sec>", 100},
    {"MBits_TX_Per_Sec",
     "<!=NET_TX_MBits_Sec=RUXMSG>TX MBits/Sec<!/NET_TX_MBits_Sec>", 100},
    {"MBits_RX_Per_Sec",
     "<!=NET_RX_MBits_Sec=RUXMSG>RX MBits/Sec<!/NET_RX_MBits_Sec>", 100},
    {"Send_Utilization",
     "<!=PNPT_Transmit_Utilization=RUXMSG>TX Utilization%<!/PNPT_Transmit_Utilization>", 1},
    {"Receive_Utilization",
     "<!=PNPT_Receive_Utilization=RUXMSG>RX Utilization%<!/PNPT_Receive_Utilization>", 1},
    {"Port_Utilization",
     "<!=PNPT_Port_Utilization=RUXMSG>Port Utilization%<!/PNPT_Port_Utilization>", 1},
};
// Used by kinds 9, 14, 17 and 26, whose four tables must all have these columns. kSetN, kSetO and
// kSetQ open with the same first three rows.
const Metric kSetH[] = {
    {"Transfers_Per_Sec",
     "<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"Millisec_Per_Transfer",
     "<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>", 1},
    {"Queue_Length",
     "<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>", 10},
};
// Holds the same seven measures as kSetJ, in the same order and with the same limits, but under
// column names that start with Disk_, so kind 10 needs a set of its own.
const Metric kSetI[] = {
    {"Disk_Reads_Per_Sec",
     "<!=PPAT_Disk_Reads_Sec=RUXMSG>Disk Reads/Sec<!/PPAT_Disk_Reads_Sec>", 1},
    {"Disk_Writes_Per_Sec",
     "<!=PPAT_Disk_Writes_Sec=RUXMSG>Disk Writes/Sec<!/PPAT_Disk_Writes_Sec>", 1},
    {"Disk_Read_MBytes_Per_Sec",
     "<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>", 100},
    {"Disk_Write_MBytes_Per_Sec",
     "<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>", 100},
    {"Disk_Millisec_Per_Read",
     "<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>", 1},
    {"Disk_Millisec_Per_Write",
     "<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>", 1},
    {"Disk_Queue_Length",
     "<!=PPAT_Disk_Queue_Length=RUXMSG>Disk Queue Length<!/PPAT_Disk_Queue_Length>", 10},
};
// Kinds 11, 13, 16, 20, 23, 25, 29, 30 and 32 all point here. A row added here is asked of nine
// tables, so a metric that only one of them stores needs a separate set.
const Metric kSetJ[] = {
    {"Reads_Per_Sec",
     "<!=STO_Reads_Sec=RUXMSG>Reads/Sec<!/STO_Reads_Sec>", 1},
    {"Writes_Per_Sec",
     "<!=STO_Writes_Sec=RUXMSG>Writes/Sec<!/STO_Writes_Sec>", 1},
    {"Read_MBytes_Per_Sec",
     "<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>", 100},
    {"Write_MBytes_Per_Sec",
     "<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>", 100},
    {"Millisec_Per_Read",
     "<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>", 1},
    {"Millisec_Per_Write",
     "<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>", 1},
    {"Queue_Length",
     "<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>", 10},
};
const Metric kSetK[] = {
    {"Transfers_Per_Sec",
     "<!=PABT_Transfers_Sec=RUXMSG>Transfers/Sec<!/PABT_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"SCSI_Bus_Pct",
     "<!=PABT_SCSI_Utilization=RUXMSG>SCSI Utilization%<!/PABT_SCSI_Utilization>", 1},
};
// MBytes_Per_Sec comes before Transfers_Per_Sec here, the reverse of kSetH, and that order carries
// through to the analyzer's vectors.
const Metric kSetL[] = {
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"Transfers_Per_Sec",
     "<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>", 1},
    {"Queue_Length",
     "<!=ACNT_Channel_Queue=RUXMSG>Channel Queue<!/ACNT_Channel_Queue>", 10},
};
// Takes the column names of kSetJ and, for reads, writes and queue length, the labels of kSetI.
// Neither set fits kind 19: kSetJ would show other labels and kSetI would name other columns.
const Metric kSetM[] = {
    {"Reads_Per_Sec",
     "<!=PPAT_Disk_Reads_Sec=RUXMSG>Disk Reads/Sec<!/PPAT_Disk_Reads_Sec>", 1},
    {"Writes_Per_Sec",
     "<!=PPAT_Disk_Writes_Sec=RUXMSG>Disk Writes/Sec<!/PPAT_Disk_Writes_Sec>", 1},
    {"Read_MBytes_Per_Sec",
     "<!=STO_Read_MBytes_Sec=RUXMSG>Read MBytes/Sec<!/STO_Read_MBytes_Sec>", 100},
    {"Write_MBytes_Per_Sec",
     "<!=STO_Write_MBytes_Sec=RUXMSG>Write MBytes/Sec<!/STO_Write_MBytes_Sec>", 100},
    {"Millisec_Per_Read",
     "<!=STO_Read_Millisec=RUXMSG>Millisec/Read<!/STO_Read_Millisec>", 1},
    {"Millisec_Per_Write",
     "<!=STO_Write_Millisec=RUXMSG>Millisec/Write<!/STO_Write_Millisec>", 1},
    {"Queue_Length",
     "<!=PPAT_Disk_Queue_Length=RUXMSG>Disk Queue Length<!/PPAT_Disk_Queue_Length>", 10},
};
const Metric kSetN[] = {
    {"Transfers_Per_Sec",
     "<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"Millisec_Per_Transfer",
     "<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>", 1},
    {"Enclosure_Queue",
     "<!=FCAET_Enclosure_Queue=RUXMSG>Enclosure Queue<!/FCAET_Enclosure_Queue>", 10},
};
// The queue column is HBA_Queue although its label text reads Queue Length. kSetQ matches this set
// row for row except for that one.
const Metric kSetO[] = {
    {"Transfers_Per_Sec",
     "<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"Millisec_Per_Transfer",
     "<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>", 1},
    {"HBA_Queue",
     "<!=FCAHCT_HBA_Queue_Length=RUXMSG>Queue Length<!/FCAHCT_HBA_Queue_Length>", 10},
    {"Port_Utilization",
     "<!=PNPT_Port_Utilization=RUXMSG>Port Utilization%<!/PNPT_Port_Utilization>", 1},
};
// Throughput may be scaled up to 100 times, so 0.4 could be drawn as 40, while the percentage has
// limit 1 and is not enlarged.
const Metric kSetP[] = {
    {"MBytes_Per_Sec",
     "<!=PPBT_MBytes_sec=RUXMSG>MBytes/Sec<!/PPBT_MBytes_sec>", 100},
    {"Bus_Utilization_Pct",
     "<!=PPBT_Bus_Utilization=RUXMSG>PCI Utilization%<!/PPBT_Bus_Utilization>", 1},
};
const Metric kSetQ[] = {
    {"Transfers_Per_Sec",
     "<!=STO_Transfers_Sec=RUXMSG>Transfers/Sec<!/STO_Transfers_Sec>", 1},
    {"MBytes_Per_Sec",
     "<!=STO_MBytes_Sec=RUXMSG>MBytes/Sec<!/STO_MBytes_Sec>", 100},
    {"Millisec_Per_Transfer",
     "<!=STO_Transfer_Millisec=RUXMSG>Millisec/Transfer<!/STO_Transfer_Millisec>", 1},
    {"Queue_Length",
     "<!=STO_Queue=RUXMSG>Queue Length<!/STO_Queue>", 10},
    {"Port_Utilization",
     "<!=PNPT_Port_Utilization=RUXMSG>Port Utilization%<!/PNPT_Port_Utilization>", 1},
};
// One table holds both sides here: the Server_ columns first, then the array's throughput and the
// disk queue. The prefixes keep the two MBytes columns and the two queue columns apart.
const Metric kSetR[] = {
    {"Server_Transfers_Per_Sec",
     "<!=STO_Server_Transfers_Sec=RUXMSG>Server Transfers/sec<!/STO_Server_Transfers_Sec>", 1},
    {"Server_MBytes_Per_Sec",
     "<!=STO_Server_MBytes_Sec=RUXMSG>Server MBytes/sec<!/STO_Server_MBytes_Sec>", 100},
    {"Server_Millisec_Per_Transfer",
     "<!=STO_Server_Transfer_Millisec=RUXMSG>Server Millisec/Transfer<!/STO_Server_Transfer_Millisec>", 1},
    {"Server_Queue_Length",
     "<!=STO_Server_Queue=RUXMSG>Server Queue Length<!/STO_Server_Queue>", 10},
    {"Array_MBytes_Per_Sec",
     "<!=STO_Array_MBytes_Sec=RUXMSG>Array MBytes/sec<!/STO_Array_MBytes_Sec>", 100},
    {"Disk_Queue_Length",
     "<!=STO_Disk_Queue=RUXMSG>Disk Queue Length<!/STO_Disk_Queue>", 10},
};

// The position in this table is the kind: row 0 is kind 1. The trailing numbers are only comments,
// so a row inserted or moved in the middle silently gives later kinds another table. The numbers
// must agree with those that PlaybackAnalyzer assigns, 1 to 25 for server nodes and 26 to 32 for
// storage nodes. For example, node type code SC resolves to 14 and so reads SCSI_Adapter_Metrics
// with kSetH. std::size takes each count from the array itself, so a set can grow without an edit
// here.
const KindEntry kKinds[] = {
    {"Server_Metrics", kSetA, std::size(kSetA)},  // 1
    {"Processor_Metrics", kSetB, std::size(kSetB)},  // 2
    {"Memory_Metrics", kSetC, std::size(kSetC)},  // 3
    {"Network_Metrics", kSetD, std::size(kSetD)},  // 4
    {"Storage_Metrics", kSetE, std::size(kSetE)},  // 5
    {"Host_Bus_Metrics", kSetF, std::size(kSetF)},  // 6
    {"NIC_Metrics", kSetD, std::size(kSetD)},  // 7
    {"NIC_Port_Metrics", kSetG, std::size(kSetG)},  // 8
    {"Tessel_Array_Metrics", kSetH, std::size(kSetH)},  // 9
    {"TS_Drive_Array_Metrics", kSetI, std::size(kSetI)},  // 10
    {"TS_Logical_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 11
    {"TS_SCSI_Bus_Metrics", kSetK, std::size(kSetK)},  // 12
    {"TS_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 13
    {"SCSI_Adapter_Metrics", kSetH, std::size(kSetH)},  // 14
    {"SCSI_Bus_Metrics", kSetK, std::size(kSetK)},  // 15
    {"SCSI_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 16
    {"IDE_Controller_Metrics", kSetH, std::size(kSetH)},  // 17
    {"IDE_Channel_Metrics", kSetL, std::size(kSetL)},  // 18
    {"ATA_Array_Metrics", kSetM, std::size(kSetM)},  // 19
    {"ATA_Disk_Metrics", kSetJ, std::size(kSetJ)},  // 20
    {"FC_Enclosure_Metrics", kSetN, std::size(kSetN)},  // 21
    {"FC_HBA_Metrics", kSetO, std::size(kSetO)},  // 22
    {"FC_Logical_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 23
    {"PCI_Bus_Metrics", kSetP, std::size(kSetP)},  // 24
    {"OS_Physical_Disk_Metrics", kSetJ, std::size(kSetJ)},  // 25
    {"NS_Enclosure_Metrics", kSetH, std::size(kSetH)},  // 26
    {"NS_Controller_Metrics", kSetQ, std::size(kSetQ)},  // 27
    {"NS_Array_Metrics", kSetR, std::size(kSetR)},  // 28
    {"NS_Lgcl_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 29
    {"NS_Server_Share_Metrics", kSetJ, std::size(kSetJ)},  // 30
    {"NS_SCSI_Bus_Metrics", kSetK, std::size(kSetK)},  // 31
    {"NS_Phy_Drive_Metrics", kSetJ, std::size(kSetJ)},  // 32
};

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// must not free it. SetNodeKind treats null as nothing to add and leaves the analyzer's metrics as
// they were.
const CatalogueKind* FindCatalogueKind(int32_t kind) {
  // Ties the table's length to the 32 written in the range test below: adding or dropping a row
  // stops the build until both numbers are brought into line.
  static_assert(std::size(kKinds) == 32);
  // Has to come before the subtraction: kind 0 would index -1, and kind 33 would index one past
  // the last row.
  if (kind < 1 || kind > 32) return nullptr;
  return &kKinds[kind - 1];
}
