/*
 * Posts one event to the local receiver and sorts the outcome into four states. Post turns the
 * caller's header lines into name and value pairs through AddHeaderLines, sends them with a client
 * made for that call, and maps its error to a state; only an answered post goes on to fill in
 * status, headers and body.
 */
#include "platform/web/event_client.h"

#include <sstream>

#include "platform/web/http_client.h"
#include "platform/web/web_settings.h"

namespace platform::web {

namespace {

// One text may hold several lines: "A: 1\r\nB: 2" adds two headers. Blanks before the value are
// skipped, those after it stay.
void AddHeaderLines(HttpHeaders& headers, const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    headers.emplace_back(line.substr(0, colon), line.substr(v));
  }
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
  HttpClient client("127.0.0.1", m_iPort != 0 ? m_iPort : EventPort());
  client.SetTimeouts(m_connectTimeout, m_readTimeout);
  HttpHeaders headers;
  for (const auto& line : headerLines) AddHeaderLines(headers, line);
  HttpResult answer = client.Post(path.empty() ? "/" : path, body, contentType, headers);
  switch (answer.error) {
    case HttpError::None:
      result.state = PostState::Answered;
      break;
    case HttpError::Resolve:
    case HttpError::Connect:
      result.state = PostState::ConnectFailed;
      return result;
    case HttpError::Timeout:
    case HttpError::Closed:
      result.state = PostState::NoAnswer;
      return result;
    // A request refused before sending, a break while sending and an unreadable answer end here.
    default:
      result.state = PostState::Failed;
      return result;
  }
  result.status = answer.status;
  for (const auto& [name, value] : answer.headers) result.headers += name + ": " + value + "\r\n";
  result.body = std::move(answer.body);
  return result;
}

}  // namespace platform::web
