// A stand-in for the management server's event receiver: an HTTP server on a free loopback
// port that records every post, and at the moment of each post the event files (*.xml)
// present in a watched folder. Owned by one test; the server runs on its own threads.
#pragma once

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/fakes/test_http_server.h"

namespace tavtest {

struct ReceivedEvent {
  std::string sPath;
  std::string sContentType;
  std::string sCategory;                // the TvxEventCategory header
  std::string sBody;
  std::vector<std::string> eventFiles;  // contents of the *.xml files when the post arrived
};

class EventReceiver {
 public:
  EventReceiver() = default;
  EventReceiver(const EventReceiver&) = delete;
  EventReceiver& operator=(const EventReceiver&) = delete;

  int Port() const { return m_server.Port(); }
  void SetAnswerStatus(int status) {
    std::lock_guard guard(m_mutex);
    m_iAnswerStatus = status;
  }
  void WatchFolder(const std::string& folder) {
    std::lock_guard guard(m_mutex);
    m_sWatchedFolder = folder;
  }
  std::vector<ReceivedEvent> Events() {
    std::lock_guard guard(m_mutex);
    return m_events;
  }
  void Clear() {
    std::lock_guard guard(m_mutex);
    m_events.clear();
  }

 private:
  static std::string ReadAll(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string text;
    if (file == nullptr) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
  }

  TestHttpAnswer Take(const TestHttpRequest& request) {
    if (request.method != "POST") return TestHttpAnswer::Of(404, "");
    ReceivedEvent event{request.path, request.Header("Content-Type"), request.Header("TvxEventCategory"),
                        request.body, {}};
    std::lock_guard guard(m_mutex);
    std::error_code error;
    if (!m_sWatchedFolder.empty()) {
      for (const auto& entry : std::filesystem::directory_iterator(m_sWatchedFolder, error)) {
        if (entry.path().extension() == ".xml") event.eventFiles.push_back(ReadAll(entry.path()));
      }
    }
    m_events.push_back(event);
    return TestHttpAnswer::Of(m_iAnswerStatus, "ok", {"Content-Type: text/plain"});
  }

  std::mutex m_mutex;
  int m_iAnswerStatus = 200;
  std::string m_sWatchedFolder;
  std::vector<ReceivedEvent> m_events;
  // Last: it serves (and calls Take) from its construction to its destruction.
  TestHttpServer m_server{[this](const TestHttpRequest& request) { return Take(request); }};
};

// The registry text that points the event post at a receiver's port.
inline std::string EventPortRegistry(int port) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Platform\\Web]\nEventPort=dword:" + std::to_string(port) + "\n";
}

// The subsystem name attribute of an event body ("" when there is none).
inline std::string SubsystemNameOf(const std::string& body) {
  const std::string open = "<subsystem name=\"";
  size_t start = body.find(open);
  if (start == std::string::npos) return "";
  start += open.size();
  return body.substr(start, body.find('"', start) - start);
}

}  // namespace tavtest
