#include "platform/web/web_server.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>
#include <thread>

#include <httplib.h>

#include "platform/web/request_guard.h"
#include "platform/web/static_folder.h"

namespace platform::web {

namespace {

// A posted form larger than this is refused (413).
constexpr size_t kMaxPostBytes = 4 * 1024 * 1024;

struct TagTable {
  std::string prefix;
  std::vector<RequestTag> tags;
};

// What the server-support function works on during one extension call.
struct FileRequest {
  httplib::Response* response = nullptr;
  std::string file;
  bool fileAsked = false;
};

std::string RawQuery(const std::string& target) {
  size_t q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

void AddHeaderLines(httplib::Response& res, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    res.set_header(name, line.substr(v));
  }
}

int ServerSupport(void* connId, uint32_t request, void* buffer, uint32_t* /*size*/, void* data) {
  auto* fr = static_cast<FileRequest*>(connId);
  if (fr == nullptr) return 0;
  if (request == kSendHeaderLine) {
    if (buffer == nullptr) return 0;
    AddHeaderLines(*fr->response, static_cast<const char*>(buffer));
    return 1;
  }
  if (request == kSendFile) {
    // Only the request's own, already confined file can be sent.
    if (data != nullptr && fr->file != static_cast<const char*>(data)) return 0;
    fr->fileAsked = true;
    return 1;
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

struct WebServer::Impl {
  httplib::Server server;
  std::thread listener;
  std::unique_ptr<RequestGuard> guard;
  int port = 0;
  bool started = false;
  bool stopped = false;
  std::atomic<bool> listenerDone{false};
  std::mutex lifeLock;

  std::shared_mutex tablesLock;
  std::vector<StaticFolder> folders;
  std::vector<TagTable> tagTables;

  std::mutex shutdownLock;
  std::condition_variable shutdownSignal;
  bool shutdownSignalled = false;

  void Install();
  void Serve(const httplib::Request& req, httplib::Response& res, const std::string& posted);
  std::optional<TagHandler> FindTag(const std::string& path);
  void ServeFile(const httplib::Request& req, httplib::Response& res);
};

void WebServer::Impl::Install() {
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    auto verdict = guard->Check(req.remote_addr, req.method, req.get_header_value("Authorization"),
                                req.get_header_value("Origin"), req.get_header_value("Host"));
    if (verdict == RequestGuard::Verdict::Allow) return httplib::Server::HandlerResponse::Unhandled;
    if (verdict == RequestGuard::Verdict::Unauthorized) {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"web\", charset=\"UTF-8\"");
    } else {
      res.status = 403;
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res, ""); });
  server.Post(".*", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
    std::string posted;
    bool tooLarge = false;
    reader([&](const char* data, size_t length) {
      if (posted.size() + length > kMaxPostBytes) {
        tooLarge = true;
        return false;
      }
      posted.append(data, length);
      return true;
    });
    if (tooLarge) {
      res.status = 413;
      return;
    }
    Serve(req, res, posted);
  });
}

std::optional<TagHandler> WebServer::Impl::FindTag(const std::string& path) {
  std::shared_lock lock(tablesLock);
  for (const auto& table : tagTables) {
    auto rest = StaticFolder::Below(table.prefix, path);
    if (!rest || rest->empty() || rest->find('/') != std::string::npos) continue;
    for (const auto& tag : table.tags)
      if (strcasecmp(tag.name.c_str(), rest->c_str()) == 0) return tag.handler;
  }
  return std::nullopt;
}

void WebServer::Impl::Serve(const httplib::Request& req, httplib::Response& res, const std::string& posted) {
  try {
    if (auto handler = FindTag(req.path)) {
      TagRequest tr{req.method, RawQuery(req.target), posted};
      std::string answer;
      TagWriter writer(answer);
      if (*handler) (*handler)(tr, writer);
      res.status = 200;
      res.set_content(answer, "application/javascript; charset=utf-8");
      res.set_header("Cache-Control", "no-cache");
      return;
    }
    if (req.method == "GET" || req.method == "HEAD") {
      ServeFile(req, res);
      return;
    }
    res.status = 404;
  } catch (...) {
    // A handler's failure ends only its own request.
    res = httplib::Response();
    res.status = 500;
  }
}

void WebServer::Impl::ServeFile(const httplib::Request& req, httplib::Response& res) {
  std::optional<StaticFolder> match;
  std::string relative;
  {
    std::shared_lock lock(tablesLock);
    for (const auto& f : folders) {
      if (auto rest = StaticFolder::Below(f.Prefix(), req.path)) {
        match = f;
        relative = *rest;
        break;
      }
    }
  }
  std::optional<std::string> file;
  if (match) file = match->Resolve(relative);
  if (!file) {
    res.status = 404;
    return;
  }

  FileRequest fr;
  fr.response = &res;
  fr.file = *file;
  if (match->Extension()) {
    std::string query = RawQuery(req.target);
    ExtensionControlBlock ecb;
    ecb.ConnID = &fr;
    ecb.lpszMethod = req.method.c_str();
    ecb.lpszQueryString = query.c_str();
    ecb.lpszPathInfo = req.path.c_str();
    ecb.lpszPathTranslated = fr.file.c_str();
    ecb.ServerSupportFunction = &ServerSupport;
    match->Extension()(&ecb);
  } else {
    fr.fileAsked = true;
  }
  res.status = 200;
  if (fr.fileAsked && !ReadWholeFile(fr.file, res.body)) {
    res = httplib::Response();
    res.status = 404;
  }
}

WebServer::WebServer() : m_pImpl(std::make_unique<Impl>()) { m_pImpl->Install(); }

WebServer::~WebServer() { Shutdown(); }

bool WebServer::Start(const WebSettings& settings) {
  std::lock_guard life(m_pImpl->lifeLock);
  if (m_pImpl->started) return false;
  m_pImpl->guard = std::make_unique<RequestGuard>(settings);
  int port = settings.port;
  if (port == 0) {
    port = m_pImpl->server.bind_to_any_port(settings.bindAddress);
    if (port <= 0) return false;
  } else if (!m_pImpl->server.bind_to_port(settings.bindAddress, port)) {
    return false;
  }
  m_pImpl->port = port;
  m_pImpl->started = true;
  m_pImpl->listener = std::thread([impl = m_pImpl.get()] {
    impl->server.listen_after_bind();
    impl->listenerDone = true;
  });
  return true;
}

int WebServer::Port() const { return m_pImpl->port; }

void WebServer::RegisterStaticFolder(const std::string& prefix, const std::string& folder, ExtensionProc extension) {
  std::unique_lock lock(m_pImpl->tablesLock);
  m_pImpl->folders.emplace_back(prefix, folder, std::move(extension));
}

void WebServer::ExportTags(const std::string& prefix, std::vector<RequestTag> tags) {
  std::unique_lock lock(m_pImpl->tablesLock);
  m_pImpl->tagTables.push_back(TagTable{prefix, std::move(tags)});
}

void WebServer::WaitForShutdown() {
  std::unique_lock lock(m_pImpl->shutdownLock);
  m_pImpl->shutdownSignal.wait(lock, [this] { return m_pImpl->shutdownSignalled; });
}

void WebServer::SignalShutdown() {
  {
    std::lock_guard lock(m_pImpl->shutdownLock);
    m_pImpl->shutdownSignalled = true;
  }
  m_pImpl->shutdownSignal.notify_all();
}

void WebServer::Shutdown() {
  std::lock_guard life(m_pImpl->lifeLock);
  if (!m_pImpl->started || m_pImpl->stopped) return;
  m_pImpl->stopped = true;
  // The library ignores a stop that comes before its listening loop runs, and must be
  // stopped only once, so wait for the loop to be up first.
  while (!m_pImpl->server.is_running() && !m_pImpl->listenerDone)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!m_pImpl->listenerDone) m_pImpl->server.stop();
  if (m_pImpl->listener.joinable()) m_pImpl->listener.join();
}

}  // namespace platform::web
