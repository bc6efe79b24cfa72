/*
 * Pins the results callers see from the setup helpers: text validators, registry string access,
 * trimming, the kernel release check and the account check. Larger groups of inputs sit in tables,
 * and a loop calls the function under test for each row, with a trace to help place a failure. The
 * helpers take no registry object as an argument, so a test that depends on registry contents
 * builds a TempRegistry from text first and keeps it alive as a local during the calls. The
 * account check gets a recording authenticator instead, which shows both the verdict and what was
 * asked.
 */
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "setup/provisor/command_values.h"
#include "setup/provisor/registry_strings.h"
#include "setup/provisor/system_checks.h"
#include "setup/provisor/trim.h"
#include "tests/fakes/temp_dir.h"

namespace {

using tavtest::TempRegistry;

constexpr const char* kHklm = "HKEY_LOCAL_MACHINE";

// The forms an installer really passes are taken; the hostile ones are refused by the table
// of hostile_values_test.cpp.
TEST(CommandValues, TheFormsInstallersPassAreAccepted) {
  // One hundred and twenty-nine letters, each acceptable in itself, so length alone makes
  // IsSqlName refuse it. The table keeps a pointer from c_str(), so this string must outlive the
  // table and stay unmodified.
  const std::string tooLong(129, 'a');
  // For server text, a comma introduces a port that must be all digits and from 1 to 65535:
  // "dbhost,1433" passes, while "dbhost,0" and "dbhost,65536" fail. Square brackets are taken
  // around an IPv6 address but not around a name or an IPv4 address.
  struct Case {
    bool (*rule)(const std::string&);
    const char* value;
    bool want;
  } cases[] = {
      {setup::IsServerText, "localhost", true},
      {setup::IsServerText, "db-01.corp.example", true},
      {setup::IsServerText, "DBHOST\\SQLEXPRESS", true},
      {setup::IsServerText, "(local)", true},
      {setup::IsServerText, ".\\INST_2", true},
      {setup::IsServerText, "10.0.0.5", true},
      {setup::IsServerText, "fe80::1", true},
      {setup::IsServerText, "", false},
      {setup::IsServerText, "host\\", false},
      {setup::IsServerText, "host.", false},
      {setup::IsServerText, "host name", false},
      {setup::IsServerText, "dbhost,1433", true},
      {setup::IsServerText, "DBHOST\\TAVSQL,50123", true},
      {setup::IsServerText, "10.0.0.5,1433", true},
      {setup::IsServerText, "dbhost,", false},
      {setup::IsServerText, "dbhost,14x3", false},
      {setup::IsServerText, "dbhost,1433,1", false},
      {setup::IsServerText, "dbhost,+1433", false},
      {setup::IsServerText, "dbhost, 1433", false},
      {setup::IsServerText, "dbhost,65536", false},
      {setup::IsServerText, "dbhost,0", false},
      {setup::IsServerText, "dbhost,1433;Initial Catalog=master", false},
      {setup::IsServerText, ",1433", false},
      {setup::IsServerText, "::1,1433", true},
      {setup::IsServerText, "[::1],1433", true},
      {setup::IsServerText, "[fe80::1]\\INST_2,1433", true},
      {setup::IsServerText, "[::1]", true},
      {setup::IsServerText, "[10.0.0.5],1433", false},
      {setup::IsServerText, "[dbhost],1433", false},
      {setup::IsServerText, "[::1,1433", false},
      {setup::IsPortText, "1521", true},
      {setup::IsPortText, "65535", true},
      {setup::IsPortText, "1521a", false},
      {setup::IsPortText, "99999", false},
      {setup::IsPortText, "0", false},
      {setup::IsPortText, "", false},
      {setup::IsSqlName, "TAV_V3_0", true},
      {setup::IsSqlName, "_scratch", true},
      {setup::IsSqlName, "3tables", false},
      {setup::IsSqlName, tooLong.c_str(), false},
      {setup::IsOracleName, "TAV$OWNER#1", true},
      {setup::IsOracleName, "_x", false},
      {setup::IsHostText, "1521", true},
      {setup::IsHostText, "orcl.example", true},
      {setup::IsPathText, "/opt/TAV kit/work", true},
      {setup::IsPathText, "C:\\Program Files\\TAV", true},
      {setup::IsPathText, "/opt/O'Brien", false},
      {setup::IsPathText, "/srv/tav logs\\", false},
      {setup::IsPathText, "/srv/tav\\logs", true},
      {setup::IsFileNameText, "Supported_NICs.dat", true},
      {setup::IsFileNameText, "../Supported_NICs.dat", false},
      {setup::IsFileNameText, "..", false},
      {setup::IsDataSourceName, "DVKOR DSN", true},
      {setup::IsDataSourceName, "TAV-DSN.2", true},
      {setup::IsDataSourceName, " TAV", false},
      {setup::IsDataSourceName, "TAV ", false},
      {setup::IsLineText, "PerformanceModuleURL=http://h:8410/TAV?a=1;b=$(x)", true},
      {setup::IsLineText, "a\r", false},
  };
  // The trace shows only the value, and "1521" and the empty string each appear under two rules,
  // so a failure there needs the expected result as well to find its row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.want, c.rule(c.value));
  }
}

// An absent key, an absent value and an empty value all read as a single space, so a caller can't
// tell them apart and must not test for an empty string.
TEST(RegistryStrings, ReadersAnswerOneBlankForWhatIsNotThere) {
  TempRegistry registry(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\n"
      "Full=C:\\Program Files\\x\n"
      "Empty=\n"
      "One=x\n"
      "Number=dword:7\n");
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    std::string want;
  } cases[] = {
      {"a value", "SOFTWARE\\Test", "Full", "C:\\Program Files\\x"},
      {"value names ignore case", "software\\test", "FULL", "C:\\Program Files\\x"},
      {"absent value", "SOFTWARE\\Test", "Missing", " "},
      {"absent key", "SOFTWARE\\Nowhere", "Full", " "},
      {"empty value", "SOFTWARE\\Test", "Empty", " "},
      {"one character", "SOFTWARE\\Test", "One", "x"},
      {"a number is read whatever its type", "SOFTWARE\\Test", "Number", "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, setup::RegReadString(kHklm, c.key, c.value));
  }
  // The value "One" exists, so the blanks below come from the machine name: another host or an
  // empty name gets no data from the local registry.
  EXPECT_EQ("x", setup::RemoteRegReadString(setup::ThisHostName(), "SOFTWARE\\Test", "One"));
  EXPECT_EQ(" ", setup::RemoteRegReadString("another-machine.example", "SOFTWARE\\Test", "One"));
  EXPECT_EQ(" ", setup::RemoteRegReadString("", "SOFTWARE\\Test", "One"));
}

TEST(RegistryStrings, WritesNeverCreateAKey) {
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test]\nOld=1\n");
  EXPECT_TRUE(setup::RegWriteString(kHklm, "SOFTWARE\\Test", "New", "value"));
  EXPECT_EQ("value", setup::RegReadString(kHklm, "SOFTWARE\\Test", "New"));
  // The false return alone would not prove that nothing was created, so the key is looked up
  // afterwards. KeyExists takes the root and subkey as one path, unlike the read and write
  // helpers.
  EXPECT_FALSE(setup::RegWriteString(kHklm, "SOFTWARE\\Test\\Missing", "New", "value"));
  EXPECT_FALSE(platform::registry::KeyExists("HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\Missing"));
}

// Both helpers edit the string in place. StripSpaces also removes the inner space and the line
// ending, while TrimRight leaves leading and inner spaces alone.
TEST(Trimming, StripSpacesAndTrimRight) {
  std::string stripped = " host name\r\n";
  setup::StripSpaces(stripped);
  EXPECT_EQ("hostname", stripped);
  std::string trimmed = " host name\r\n";
  setup::TrimRight(trimmed);
  EXPECT_EQ(" host name", trimmed);
  // With nothing but whitespace, the trim must run back to the start and leave an empty string.
  std::string allBlank = " \t\v\f\r\n";
  setup::TrimRight(allBlank);
  EXPECT_EQ("", allBlank);
}

// The result is 1 when the release meets the minimum, -2 when it is below it or the minimum is
// unreadable, and -1 when the release lacks a readable major and minor number. An empty minimum
// accepts 6.2.0. Parts compare as numbers: 5.9.16 against 5.10 gives -2 because 9 is less than 10,
// though as text "5.9" would sort later.
TEST(IsValidOS, KernelReleaseAgainstTheMinimum) {
  struct Case {
    const char* release;
    const char* minimum;
    int32_t want;
  } cases[] = {
      {"6.1.0-18-amd64", "5.10", 1}, {"5.10.0", "5.10", 1},   {"5.9.16", "5.10", -2},
      {"4.19.0", "5.10", -2},        {"5.15", "6.1", -2},     {"10.0", "5.10", 1},
      {"", "5.10", -1},              {"linux", "5.10", -1},   {"6", "5.10", -1},
      {"5.4.0", "bad", -2},          {"6.2.0", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.release) + " against " + c.minimum);
    EXPECT_EQ(c.want, setup::CheckKernelRelease(c.release, c.minimum));
  }
}

// The running kernel supplies the release here, so the minimums are extremes that give the same
// answer on any realistic build machine.
TEST(IsValidOS, ReadsTheMinimumFromTheSetupSettings) {
  TempRegistry high("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\nMinimumKernel=999.0\n");
  EXPECT_EQ(-2, setup::IsValidOperatingSystem());
  // Built while the first registry is still alive, so the expected 1 depends on the newer one
  // taking effect. They are destroyed in reverse order.
  TempRegistry low("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\nMinimumKernel=2.6\n");
  EXPECT_EQ(1, setup::IsValidOperatingSystem());
}

// Records what the account check asks of PAM.
class RecordingAuthenticator : public setup::AccountAuthenticator {
 public:
  // The password alone decides the answer, so a row picks success or failure through it whatever
  // the account is.
  bool Authenticate(const std::string& service, const std::string& account, const std::string& password) override {
    ++calls;
    lastService = service;
    lastAccount = account;
    lastPassword = password;
    return password == "right";
  }
  // Separates a refusal made before asking (no call, -1) from a refusal by the authenticator (one
  // call, 0).
  int calls = 0;
  std::string lastService, lastAccount, lastPassword;
};

// A dot or this host's name in any letter case yields the bare user, while another domain is
// prefixed, as in CORP\alice. A null password still reaches the authenticator, but an empty or
// null user or domain does not.
TEST(ValidAccount, DomainRulesAndMissingParts) {
  // Left empty so that no PamService is set and the service falls back to "login".
  TempRegistry registry;
  struct Case {
    const char* name;
    const char* domain;
    const char* user;
    const char* password;
    int32_t want;
    const char* account;  // nullptr: no PAM call
  } cases[] = {
      {"dot is this machine", ".", "alice", "right", 1, "alice"},
      {"this host in other letters", "BUILDHOST", "alice", "right", 1, "alice"},
      {"another domain", "CORP", "alice", "right", 1, "CORP\\alice"},
      {"wrong password", "CORP", "alice", "wrong", 0, "CORP\\alice"},
      {"missing password counts as empty", ".", "alice", nullptr, 0, "alice"},
      {"empty user", ".", "", "right", -1, nullptr},
      {"missing user", ".", nullptr, "right", -1, nullptr},
      {"empty domain", "", "alice", "right", -1, nullptr},
      {"missing domain", nullptr, "alice", "right", -1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, so the call count starts at zero.
    RecordingAuthenticator pam;
    EXPECT_EQ(c.want, setup::CheckAccount(c.domain, c.user, c.password, pam, "buildhost"));
    // The branch also keeps a null pointer from being compared with a std::string.
    if (c.account == nullptr) {
      EXPECT_EQ(0, pam.calls);
    } else {
      EXPECT_EQ(1, pam.calls);
      EXPECT_EQ(c.account, pam.lastAccount);
      EXPECT_EQ("login", pam.lastService);
    }
  }
  TempRegistry named("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\nPamService=tav-setup\n");
  RecordingAuthenticator pam;
  // Same inputs as the first row, whose verdict is already checked, so only the service name
  // matters here.
  setup::CheckAccount(".", "alice", "right", pam, "buildhost");
  EXPECT_EQ("tav-setup", pam.lastService);
}

}  // namespace
