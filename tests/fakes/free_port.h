// A loopback port for a service a test is about to start. Used from any test thread.
#pragma once

#include <sys/socket.h>

namespace tavtest {

// A loopback port (SOCK_STREAM or SOCK_DGRAM) nobody held at the moment of the call, or 0.
// It is picked at random below the kernel's ephemeral range: a port the kernel handed out by
// binding port 0 is the very kind it hands out next to the many client sockets of tests
// running in parallel, and one of them could take it before the service binds it.
int FreeLoopbackPort(int type = SOCK_STREAM);

}  // namespace tavtest
