// The main of every test program. Tests talk to servers that may close a connection while a
// request is still being written (a service stopping under traffic, a body refused half-way);
// the HTTP client library writes without suppressing the signal, so a broken pipe must end
// that write with an error, not the test program.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  // As every program of the project: a file-size limit a test sets fails a write with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
