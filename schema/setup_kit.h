// What the product's installer delivers to the set-up library, made from this folder: the
// product tables as one SQL Server script ("TAV_v4_0.sql", batches ended by "go" lines) and
// the reference rows as tab-separated data files ("<Table>.dat", one row per line, an empty
// field for a null) with the data lists that name them ("DataLoad.txt" for the Supported_*
// tables; "DataLoadEng.txt" and "DataLoadJpn.txt" for the message tables; this folder holds
// English texts only, so both language lists name the same files). Loading the data files
// into a catalog made from the script gives the catalog the schema command makes.
// Any thread; one call per folder at a time.
#pragma once

#include <string>
#include <vector>

struct SetupKitTable {
  std::string table;
  std::string dataFile;  // the file name inside the kit folder
  bool isMessageTable = false;
};

// The Oracle kit beside it: the product tables as "TAVSchema_Oracle.sql" (each statement
// followed by a "/" line), the reference rows as data scripts ("TAVDBLOAD.sql" for the
// Supported_* tables, "TAVENGDBLOAD.sql" and "TAVJPNDBLOAD.sql" for the message tables; each
// empties its tables first and stops at its first error with its work undone) and
// as loader lists ("DataLoad1.txt", "DataLoadEng1.txt", "DataLoadJpn1.txt": data file, tab,
// table, tab, the parenthesised column list) naming the same data files.
// Writes both kits into `folder` (created when missing); false with a message in *pError.
bool WriteSqlServerSetupKit(const std::string& folder, std::string* pError,
                            const std::string& schemaDir = TAV_SCHEMA_DIR);

// The reference tables of the schema folder, in the order their rows are first inserted.
std::vector<SetupKitTable> ReferenceTables(const std::string& schemaDir = TAV_SCHEMA_DIR);
