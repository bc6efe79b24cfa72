#include "foundation/sql_dialect.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/cwolk_exception.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "tests/fakes/temp_dir.h"

namespace {

// A management server install folder with the given globalsettings.props (none when null).
class ManagementServer {
 public:
  explicit ManagementServer(const char* globalSettings)
      : m_registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings]\nInstallPath=" +
                   m_dir.path() + "\n") {
    if (globalSettings) m_dir.Write("config/globalsettings.props", globalSettings);
  }
  std::string SettingsPath() const { return m_dir.File("config/globalsettings.props"); }
  const tavtest::TempDir& Dir() const { return m_dir; }

 private:
  tavtest::TempDir m_dir;
  tavtest::TempRegistry m_registry;
};

struct TypeCase { const char* name; std::string file; const char* want; };

TEST(SqlDialect, ReadDatabaseTypeTakesTheFirstExactKey) {
  const TypeCase cases[] = {
      {"trailing blanks and line break", "dbType=Oracle  \n", "Oracle"},
      {"windows line end", "a=b\r\ndbType=MSSQL\r\n", "MSSQL"},
      {"blank before the equals sign", "dbType =Oracle\n", ""},
      {"first of two wins", "dbType=MSSQL\ndbType=Oracle\n", "MSSQL"},
      {"key in another case", "DBTYPE=Oracle\n", ""},
      {"no such line", "x=1\n", ""},
      {"value keeps inner equals signs", "dbType=a=b\n", "a=b"},
      // A line is read in pieces of 199 characters; the second piece counts as a line.
      {"long line read in pieces", std::string(199, 'x') + "dbType=Oracle\n", "Oracle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManagementServer server(c.file.c_str());
    EXPECT_EQ(c.want, ReadDatabaseType());
  }
}

// A scripted monotonic clock for the time the kept type is served without a look at the file.
class ScriptedMonotonicClock {
 public:
  ScriptedMonotonicClock() {
    platform::clock::SetMonotonicSource([now = m_pNow] { return now->load(); });
  }
  ~ScriptedMonotonicClock() { platform::clock::SetMonotonicSource({}); }
  void Advance(long long ms) { *m_pNow += ms; }

 private:
  std::shared_ptr<std::atomic<long long>> m_pNow = std::make_shared<std::atomic<long long>>(1000000);
};

// Once the file has settled the type is kept and the file is not looked at for a second;
// a change to it, in place with the same size and times or by another file renamed over it,
// or its removal, takes effect at the first call after that second, as does the registry
// naming another install folder. A registry file of its own (another installation) takes
// effect at the next call.
TEST(SqlDialect, ChangedDatabaseTypeTakesEffectAtTheNextCallOnceASecondPassed) {
  ScriptedMonotonicClock clock;
  ManagementServer server("dbType=Oracle\n");
  const std::string path = server.SettingsPath();
  const timespec aged[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  auto rewrite = [&aged](const std::string& file, const char* type) {
    std::ofstream(file, std::ios::trunc) << "dbType=" << type << "\n";
    return ::utimensat(AT_FDCWD, file.c_str(), aged, 0) == 0;
  };
  ASSERT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), aged, 0));
  EXPECT_EQ("Oracle", ReadDatabaseType());
  EXPECT_EQ("TIMESTAMP'x", TimestampLiteralPrefix("x"));
  ASSERT_TRUE(rewrite(path, "MSSQL1"));  // same size and times as before
  clock.Advance(999);
  EXPECT_EQ("Oracle", ReadDatabaseType());
  clock.Advance(1);
  EXPECT_EQ("MSSQL1", ReadDatabaseType());
  EXPECT_EQ("'x", TimestampLiteralPrefix("x"));
  const std::string other = server.Dir().File("config/other.props");
  ASSERT_TRUE(rewrite(other, "Oracle"));
  ASSERT_EQ(0, std::rename(other.c_str(), path.c_str()));
  clock.Advance(1000);
  EXPECT_EQ("NVL", GetIsNullFunction());
  // The registry naming another install folder, rewritten in place or another file.
  tavtest::TempDir second;
  second.Write("config/globalsettings.props", "dbType=MSSQL2\n");
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ardwin-Fosse\\Systems Lumerak Manager\\Settings";
  ASSERT_TRUE(platform::registry::WriteString(key, "InstallPath", second.path()));
  clock.Advance(1000);
  EXPECT_EQ("MSSQL2", ReadDatabaseType());
  ASSERT_TRUE(platform::registry::WriteString(key, "InstallPath", server.Dir().path()));
  clock.Advance(1000);
  EXPECT_EQ("Oracle", ReadDatabaseType());
  {
    ManagementServer third("dbType=MSSQL3\n");
    EXPECT_EQ("MSSQL3", ReadDatabaseType());
  }
  EXPECT_EQ("Oracle", ReadDatabaseType());
  std::remove(path.c_str());
  EXPECT_EQ("Oracle", ReadDatabaseType());
  clock.Advance(1000);
  EXPECT_THROW(ReadDatabaseType(), CWOLKException);
}

// A file written within the last second may change again without new times, so it is read
// at every call until it has settled.
TEST(SqlDialect, FreshSettingsFileIsReadAtEveryCall) {
  ScriptedMonotonicClock clock;
  ManagementServer server("dbType=Oracle\n");
  EXPECT_EQ("Oracle", ReadDatabaseType());
  std::ofstream(server.SettingsPath(), std::ios::trunc) << "dbType=MSSQL\n";
  EXPECT_EQ("MSSQL", ReadDatabaseType());
  std::remove(server.SettingsPath().c_str());
  EXPECT_THROW(ReadDatabaseType(), CWOLKException);
}

TEST(SqlDialect, MissingSettingsFileThrowsFromEveryHelper) {
  ManagementServer server(nullptr);
  try {
    ReadDatabaseType();
    FAIL() << "no exception";
  } catch (const CWOLKException& e) {
    EXPECT_EQ(FileOpenFailed, e.GetCode());
    EXPECT_EQ(ENOENT, e.GetOsError());
  }
  EXPECT_THROW(TimestampLiteralPrefix("x"), CWOLKException);
  EXPECT_THROW(IsoTimestampLiteralPrefix("x"), CWOLKException);
  EXPECT_THROW(GetIsNullFunction(), CWOLKException);
  EXPECT_THROW(SqlDateToChar("a", "b", "c"), CWOLKException);
}

struct GoldenCase {
  const char* type;
  const char* timestamp;     // TimestampLiteralPrefix("2006-01-31 10:20:30")
  const char* isoOfIso;      // IsoTimestampLiteralPrefix("2006-01-31 10:20:30")
  const char* isoOfUs;       // IsoTimestampLiteralPrefix("01/31/2006 10:20:30")
  const char* isNull;
  const char* dateToChar;    // SqlDateToChar("nvarchar(20)", "Changes_Detected_Time", "120")
};

TEST(SqlDialect, GoldenFormsOfBothDatabases) {
  const char* kServer = "convert (nvarchar(20) , Changes_Detected_Time , 120)";
  const char* kOracle = "to_char ( Changes_Detected_Time ,'YYYY-MM-DD HH24:MI:SS' )";
  const GoldenCase cases[] = {
      {"MSSQL", "'2006-01-31 10:20:30", "'2006-01-31 10:20:30", "'01/31/2006 10:20:30", "ISNULL", kServer},
      {"Oracle", "TIMESTAMP'2006-01-31 10:20:30", "TIMESTAMP'2006-01-31 10:20:30", "'01/31/2006 10:20:30", "NVL", kOracle},
      // Any other type is served a SQL Server connection, so it gets SQL Server's forms.
      {"", "'2006-01-31 10:20:30", "'2006-01-31 10:20:30", "'01/31/2006 10:20:30", "ISNULL", kServer},
      {"oracle", "'2006-01-31 10:20:30", "'2006-01-31 10:20:30", "'01/31/2006 10:20:30", "ISNULL", kServer},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ManagementServer server((std::string("dbType=") + c.type + "\n").c_str());
    EXPECT_EQ(c.timestamp, TimestampLiteralPrefix("2006-01-31 10:20:30"));
    EXPECT_EQ(c.isoOfIso, IsoTimestampLiteralPrefix("2006-01-31 10:20:30"));
    EXPECT_EQ(c.isoOfUs, IsoTimestampLiteralPrefix("01/31/2006 10:20:30"));
    EXPECT_EQ(c.isNull, GetIsNullFunction());
    EXPECT_EQ(c.dateToChar, SqlDateToChar("nvarchar(20)", "Changes_Detected_Time", "120"));
  }
  ManagementServer oracle("dbType=Oracle\n");
  EXPECT_EQ("'2006-01", IsoTimestampLiteralPrefix("2006-01"));
}

TEST(SqlDialect, NormalizeModelName) {
  const struct { const char* product; const char* want; } cases[] = {
      {"Kelvador xk 314", "XK314V7"},
      {"KELVADOR XK314 V2", "XK314V2"},
      {"Kelvador XW9130", "XW9130V7"},
      {"kelvador XN", "XNV7"},
      {"Kelvador RB 57", "RB57"},
      {"Kelvador X", "X"},
      {"server abc 1", "ABC1"},
      {"Farrowind Blade 7q", "BLADE7Q"},
      {"Other model x", "Other model x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    EXPECT_EQ(c.want, NormalizeModelName(c.product));
  }
}

TEST(SqlDialect, FormatMegabytes) {
  const struct { int32_t mb1000, mb1024; const char* want; } cases[] = {
      {0, 512, "x<!=DVUT_Unknown=RUXMSG>Unknown<!/DVUT_Unknown>"},
      {512, 0, "x<!=DVUT_Unknown=RUXMSG>Unknown<!/DVUT_Unknown>"},
      {1000, 953,
       "x1000<!=DVUT_MB_1000000=RUXMSG> MBytes @ 1000000 Bytes/MByte, <!/DVUT_MB_1000000>953<!=DVUT_MB_1048576=RUXMSG> MBytes @ "
       "1048576 Bytes/MByte<!/DVUT_MB_1048576>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mb1000);
    std::string text = "x";
    FormatMegabytes(c.mb1000, c.mb1024, text);
    EXPECT_EQ(c.want, text);
  }
}

}  // namespace
