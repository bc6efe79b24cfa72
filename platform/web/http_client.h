// A small HTTP/1.1 client for one server (an IPv4 address or a host name, and a port): the
// event post to the management server and the tests' requests to our own services. It sends
// GET, HEAD and POST with headers, a body and Basic credentials, reads answers delimited by
// Content-Length, by chunks or by the end of the connection, and may keep its connection
// open for the next request. It never throws: every failure is an error value.
// One thread at a time per object (it owns at most one connection); objects are independent.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::web {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class HttpError {
  None,        // answered (any status)
  BadRequest,  // the request cannot be sent as it stands (a control character in a header or the target)
  Resolve,     // the host name has no address
  Connect,     // refused, unreachable, or not connected within the connect time-out
  Send,        // the connection failed while the request was sent
  Timeout,     // connected, but the server stayed silent longer than the read time-out
  Closed,      // the server hung up before its answer was whole
  BadAnswer,   // the answer is not HTTP/1.x, or larger than the client takes
};

const char* HttpErrorName(HttpError error);

struct HttpResult {
  HttpError error = HttpError::None;
  int status = 0;
  HttpHeaders headers;  // as received, in order; trailers of a chunked answer after them
  std::string body;

  explicit operator bool() const { return error == HttpError::None; }
  // The first header of that name (names compare without regard to case); "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class HttpClient {
 public:
  // An answer's head and body together are refused (BadAnswer) beyond this.
  static constexpr size_t kMaxAnswerBytes = size_t{256} << 20;

  HttpClient(std::string host, int port);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // connect: the most a connection may take to open; read: the most the server may stay
  // silent (or refuse to take more of the request) at any one moment. 5 s each by default.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read);
  // Off by default: each request opens its own connection and asks the server to close it.
  // On: an answer that allows it leaves the connection open for the next request; one the
  // server has closed meanwhile is opened again.
  void SetKeepAlive(bool keepAlive);
  // Sent as Basic credentials with every request that names no Authorization of its own.
  void SetBasicAuth(const std::string& user, const std::string& password);

  // `target` is the path and query, sent as given. Host (host:port), Content-Length and,
  // without keep-alive, "Connection: close" are added unless `headers` name them.
  HttpResult Get(const std::string& target, const HttpHeaders& headers = {});
  HttpResult Head(const std::string& target, const HttpHeaders& headers = {});
  HttpResult Post(const std::string& target, const std::string& body, const std::string& contentType,
                  const HttpHeaders& headers = {});
  HttpResult Send(const std::string& method, const std::string& target, const HttpHeaders& headers,
                  const std::string& body);

  // Closes a kept connection now (the destructor does too).
  void Close();

 private:
  std::string RequestText(const std::string& method, const std::string& target, const HttpHeaders& headers,
                          const std::string& body) const;
  HttpError Open();
  HttpResult Exchange(const std::string& method, const std::string& request, bool& answerStarted);
  HttpError SendAll(const std::string& text);
  HttpError ReadMore(std::string& buffer);

  std::string m_sHost;
  int m_iPort;
  std::chrono::milliseconds m_connectTimeout{5000};
  std::chrono::milliseconds m_readTimeout{5000};
  bool m_bKeepAlive = false;
  std::string m_sAuthorization;  // "Basic ..." or ""
  int m_fd = -1;                 // the open connection, -1 when none
  std::string m_sPending;        // bytes read past the last answer (none from a sound server)
};

}  // namespace platform::web
