// Runs with libpam-wrapper preloaded (see CMakeLists.txt): the service files come from the
// folder in $PAM_WRAPPER_SERVICE_DIR, set here before the first PAM call.
#include <dlfcn.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"

namespace {

using tavtest::TempDir;
using tavtest::TempRegistry;

using ValidAccountFn = int32_t (*)(const char*, const char*, const char*);

TEST(ValidAccount, AgainstPamWithAPrivateAccountFile) {
  TempDir dir;
  std::string passdb = dir.Write("passdb", "alice:Correct-Horse-1:tav-setup\nCORP\\bob:B0b-Secret:tav-setup\n");
  std::string module = TAV_PAM_MATRIX;
  dir.Write("services/tav-setup", "auth required " + module + " passdb=" + passdb + "\naccount required " + module +
                                      " passdb=" + passdb + "\n");
  setenv("PAM_WRAPPER_SERVICE_DIR", dir.File("services").c_str(), 1);
  TempRegistry registry("[HKEY_LOCAL_MACHINE\\SOFTWARE\\DV\\Workload Advisor Kit\\Setup]\nPamService=tav-setup\n");

  void* library = dlopen(TAV_PROVISOR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto validAccount = reinterpret_cast<ValidAccountFn>(dlsym(library, "ValidAccount"));
  ASSERT_NE(nullptr, validAccount);

  EXPECT_EQ(1, validAccount(".", "alice", "Correct-Horse-1"));
  EXPECT_EQ(0, validAccount(".", "alice", "wrong"));
  EXPECT_EQ(0, validAccount(".", "alice", ""));
  EXPECT_EQ(0, validAccount(".", "nobody-here", "Correct-Horse-1"));
  EXPECT_EQ(1, validAccount("CORP", "bob", "B0b-Secret"));
  EXPECT_EQ(0, validAccount("OTHER", "bob", "B0b-Secret"));
  EXPECT_EQ(-1, validAccount(".", "", "Correct-Horse-1"));
  EXPECT_EQ(-1, validAccount("", "alice", "Correct-Horse-1"));
  dlclose(library);
}

}  // namespace
