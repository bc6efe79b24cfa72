#include "platform/web/event_client.h"

#include <sstream>

#include <httplib.h>

#include "platform/web/web_settings.h"

namespace platform::web {

namespace {

void AddHeaderLines(httplib::Headers& headers, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    headers.emplace(line.substr(0, colon), line.substr(v));
  }
}

template <class D>
void SplitDuration(D d, time_t& sec, time_t& usec) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(d).count();
  sec = static_cast<time_t>(us / 1000000);
  usec = static_cast<time_t>(us % 1000000);
}

}  // namespace

EventClient::EventClient(int port) : m_iPort(port) {}

void EventClient::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read) {
  m_connectTimeout = connect;
  m_readTimeout = read;
}

EventPostResult EventClient::Post(const std::string& path, const std::string& contentType,
                                  const std::string& body, const std::vector<std::string>& headerLines) const {
  EventPostResult result;
  int port = m_iPort != 0 ? m_iPort : EventPort();
  httplib::Client client("127.0.0.1", port);
  time_t sec, usec;
  SplitDuration(m_connectTimeout, sec, usec);
  client.set_connection_timeout(sec, usec);
  SplitDuration(m_readTimeout, sec, usec);
  client.set_read_timeout(sec, usec);
  client.set_write_timeout(sec, usec);
  client.set_keep_alive(false);

  httplib::Headers headers;
  for (const auto& line : headerLines) AddHeaderLines(headers, line);
  auto answer = client.Post(path.empty() ? "/" : path, headers, body, contentType.c_str());
  if (!answer) {
    switch (answer.error()) {
      case httplib::Error::Connection:
      case httplib::Error::ConnectionTimeout:
        result.state = PostState::ConnectFailed;
        break;
      case httplib::Error::Read:
        result.state = PostState::NoAnswer;
        break;
      default:
        result.state = PostState::Failed;
    }
    return result;
  }
  result.state = PostState::Answered;
  result.status = answer->status;
  for (const auto& [name, value] : answer->headers) result.headers += name + ": " + value + "\r\n";
  result.body = answer->body;
  return result;
}

}  // namespace platform::web
