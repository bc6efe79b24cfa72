// tav-agentsim: a fast SNMP agent simulator for load runs and larger demos. Serves the
// snmpsim data files (*.snmprec) of its data folders, one agent per file under the file's
// community, on every UDP endpoint it is given (one socket each), from one thread.
//   tav-agentsim --data-dir=DIR... --agent-udpv4-endpoint=ADDRESS:PORT... [--boot-time=SECONDS]
// --boot-time sets the instant (seconds since 1970) the moving values count from; by
// default the simulator's start. It ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/agentsim/agent_store.h"
#include "tests/agentsim/snmp_responder.h"

namespace {

bool OptionValue(const char* arg, const char* name, std::string* pValue) {
  const size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0 || arg[n] != '=') return false;
  *pValue = arg + n + 1;
  return true;
}

int OpenEndpoint(const std::string& endpoint) {
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  const int port = std::atoi(endpoint.c_str() + colon + 1);
  if (port <= 0 || port > 65535 || inet_pton(AF_INET, endpoint.substr(0, colon).c_str(), &addr.sin_addr) != 1)
    return -1;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int size = 4 << 20;  // bursts of requests at each interval wait here, not in drops
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders, endpoints;
  timeval start{};
  gettimeofday(&start, nullptr);
  double bootTime = static_cast<double>(start.tv_sec) + static_cast<double>(start.tv_usec) / 1e6;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (OptionValue(argv[i], "--data-dir", &value)) folders.push_back(value);
    else if (OptionValue(argv[i], "--agent-udpv4-endpoint", &value)) endpoints.push_back(value);
    else if (OptionValue(argv[i], "--boot-time", &value)) bootTime = std::atof(value.c_str());
    else {
      std::fprintf(stderr, "usage: %s --data-dir=DIR... --agent-udpv4-endpoint=ADDRESS:PORT... [--boot-time=SECONDS]\n",
                   argv[0]);
      return 2;
    }
  }
  if (folders.empty() || endpoints.empty()) {
    std::fprintf(stderr, "%s: at least one --data-dir and one --agent-udpv4-endpoint are needed\n", argv[0]);
    return 2;
  }

  agentsim::AgentStore store;
  for (const std::string& folder : folders) {
    std::string error;
    if (!store.LoadFolder(folder, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  if (store.AgentCount() == 0) {
    std::fprintf(stderr, "no agent data files (*.snmprec) in the data folders\n");
    return 1;
  }

  const int poller = epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> sockets;
  for (const std::string& endpoint : endpoints) {
    const int fd = OpenEndpoint(endpoint);
    if (fd < 0) {
      std::fprintf(stderr, "cannot serve %s: %s\n", endpoint.c_str(), std::strerror(errno));
      return 1;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(poller, EPOLL_CTL_ADD, fd, &ev);
    sockets.push_back(fd);
  }
  std::fprintf(stderr, "serving %zu agents (%zu objects) on %zu endpoints\n", store.AgentCount(), store.ObjectCount(),
               sockets.size());

  agentsim::SnmpResponder responder(store, bootTime);
  std::vector<uint8_t> buffer(65536);
  std::string response;
  epoll_event events[64];
  for (;;) {
    const int ready = epoll_wait(poller, events, 64, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("epoll_wait");
      return 1;
    }
    for (int e = 0; e < ready; ++e) {
      const int fd = events[e].data.fd;
      for (;;) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) break;  // EAGAIN: this socket is drained
        if (responder.Answer(buffer.data(), static_cast<size_t>(got), &response))
          sendto(fd, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  }
}
