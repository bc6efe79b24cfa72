/*
 * Tests that DeviceFileName turns a device name into a single file name that cannot lead out of
 * its folder.
 */
#include "foundation/device_file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceFileName, NoNameLeavesItsFolder) {
  struct Case { const char* name; const char* in; const char* want; };
  // Dots are replaced only when they are the whole name: "../../etc/passwd" keeps them and loses
  // its slashes.
  const Case kCases[] = {
      {"plain", "fixture-srv1", "fixture-srv1"},
      {"dots inside stay", "srv..1.example", "srv..1.example"},
      {"parent", "..", "__"},
      {"self", ".", "_"},
      {"empty", "", "_"},
      {"separators", "../../etc/passwd", ".._.._etc_passwd"},
      {"windows separators and drive", "C:\\x\\..\\y", "C__x_.._y"},
      {"control characters", "a\nb\tc\x7f", "a_b_c_"},
      {"not ascii kept", "s\xc3\xa9rver", "s\xc3\xa9rver"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, DeviceFileName(c.in));
  }
}

}  // namespace
