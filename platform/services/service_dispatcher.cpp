/*
 * Runs a service's main function on a new thread while the calling thread polls for signals and
 * wake-ups and turns them into STOP calls on the registered handler. One process-wide state,
 * guarded by its mutex, links the parts: registration stores the handler, status reports store
 * what the service accepts, and the loop reads both. Registration and reports succeed only while
 * Dispatch is active.
 */
#include "platform/services/service_dispatcher.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/services/service_manager.h"
#include "platform/services/service_record.h"

namespace platform::services {

namespace {

struct DispatchState {
  std::mutex lock;
  bool active = false;
  std::string name;
  ControlHandlerFunction handler;
  uint32_t state = kStateStartPending;
  uint32_t accepted = 0;
  bool stopWaiting = false;
  int wakeFd = -1;
};

DispatchState& State() {
  static DispatchState s;
  return s;
}

void Wake(int fd) {
  if (fd < 0) return;
  uint64_t one = 1;
  // The result may be ignored: a full counter refuses the write, but the descriptor is then
  // readable anyway.
  ssize_t ignored = write(fd, &one, sizeof one);
  (void)ignored;
}

bool StopAcceptedNow(const DispatchState& s) {
  // The caller holds the lock.
  return s.handler && (s.accepted & kAcceptStop) && s.state != kStateStopped && s.state != kStateStopPending;
}

// Delivers STOP when the service takes it now, else keeps it waiting.
void DeliverStop() {
  auto& s = State();
  ControlHandlerFunction handler;
  {
    std::lock_guard guard(s.lock);
    if (!StopAcceptedNow(s)) {
      // A STOP for a service already stopping or stopped is dropped, not kept.
      if (s.state != kStateStopped && s.state != kStateStopPending) s.stopWaiting = true;
      return;
    }
    s.stopWaiting = false;
    // Copied so that the call happens after unlocking; a handler that reports its status takes the
    // same mutex and would deadlock.
    handler = s.handler;
  }
  handler(kControlStop);
}

}  // namespace

bool Dispatch(const std::string& serviceName, ServiceMainFunction main) {
  auto& s = State();
  {
    std::lock_guard guard(s.lock);
    if (s.active) return false;
    s.active = true;
    s.name = serviceName;
    s.handler = nullptr;
    s.state = kStateStartPending;
    s.accepted = 0;
    s.stopWaiting = false;
  }
  sigset_t stopSignals, previous;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  int signalFd = -1;
  int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Blocked before the thread starts, because a thread inherits the mask; an unblocked SIGTERM
  // could end the process instead of reaching signalfd.
  if (pthread_sigmask(SIG_BLOCK, &stopSignals, &previous) == 0)
    signalFd = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd < 0 || wakeFd < 0) {
    if (signalFd >= 0) close(signalFd);
    if (wakeFd >= 0) close(wakeFd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::lock_guard guard(s.lock);
    s.active = false;
    return false;
  }
  {
    std::lock_guard guard(s.lock);
    s.wakeFd = wakeFd;
  }

  std::atomic<bool> mainDone{false};
  std::thread serviceThread([&] {
    try {
      main({serviceName});
    } catch (...) {
      // The service's own failure ends its main function; the dispatcher still returns.
    }
    // Set before the wake-up; the other way round, the loop could drain the wake-up, see false and
    // sleep for good.
    mainDone = true;
    Wake(wakeFd);
  });

  while (!mainDone) {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t count;
      while (read(wakeFd, &count, sizeof count) > 0) {
      }
      bool deliver;
      {
        std::lock_guard guard(s.lock);
        deliver = s.stopWaiting && StopAcceptedNow(s);
      }
      if (deliver && !mainDone) DeliverStop();
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      while (read(signalFd, &info, sizeof info) == sizeof info) DeliverStop();
    }
  }
  serviceThread.join();

  {
    std::lock_guard guard(s.lock);
    s.active = false;
    // Withdrawn before the close below, so a late report cannot write to a closed or reused
    // descriptor.
    s.wakeFd = -1;
    s.handler = nullptr;
  }
  // SIGTERM and SIGINT stay blocked: one that came during the stop is taken here, and a
  // later one must not kill a process that is about to return from main.
  signalfd_siginfo late;
  while (read(signalFd, &late, sizeof late) == sizeof late) {
  }
  close(signalFd);
  close(wakeFd);
  return true;
}

bool RegisterControlHandler(const std::string& serviceName, ControlHandlerFunction handler) {
  auto& s = State();
  std::lock_guard guard(s.lock);
  if (!s.active || serviceName != s.name) return false;
  // Registering does not wake the loop, so a waiting STOP goes out after the next report that
  // accepts it.
  s.handler = std::move(handler);
  return true;
}

bool ReportServiceStatus(uint32_t state, uint32_t controlsAccepted) {
  auto& s = State();
  std::string name;
  {
    std::lock_guard guard(s.lock);
    if (!s.active) return false;
    s.state = state;
    s.accepted = controlsAccepted;
    name = s.name;
    // Releases an early STOP: a SIGTERM during start-pending sets stopWaiting, and the report that
    // accepts STOP wakes the loop to deliver it.
    if (s.stopWaiting && StopAcceptedNow(s)) Wake(s.wakeFd);
  }
  // Done after unlocking, so waiting for the folder's file lock does not hold up the loop.
  ServiceManager manager;
  if (!manager.ReportStatus(name, state, controlsAccepted) && manager.LastError() != ServiceError::DoesNotExist)
    return false;
  return true;
}

}  // namespace platform::services
