// The tests' HTTP client: our own HttpClient in the shape the tests use, a result that
// reads as true when an answer came and gives its status, headers and body. Paths are sent
// with spaces, "+", ";", line breaks and bytes beyond ASCII percent-encoded unless that is
// switched off, so a test's query goes out as it reads. One thread at a time per client.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "platform/web/http_client.h"

namespace httptest {

// Compares names letter by letter in lower case, so a map keyed with it holds "Content-Type" and
// "content-type" as the same name. The casts to unsigned char are needed because std::tolower is
// undefined for negative char values.
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
  }
};

using Headers = std::multimap<std::string, std::string, NoCaseLess>;

struct Response {
  int status = 0;
  Headers headers;
  std::string body;

  // Gives an empty string both for an absent header and for one with an empty value; HasHeader
  // tells the two apart. When a name occurs more than once, only one of its values comes back, so
  // go through headers to see them all.
  std::string GetHeaderValue(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

// Holds a response only when the client's result tested true. Check it before using -> or *,
// because dereferencing an empty std::optional is undefined behaviour.
class Result {
 public:
  // The error is kept whether or not an answer came. The result is taken by value so that its body
  // can be moved out at the end.
  explicit Result(platform::web::HttpResult result) : m_error(result.error) {
    if (!result) return;
    m_response.emplace();
    m_response->status = result.status;
    for (auto& [name, value] : result.headers) m_response->headers.emplace(name, value);
    m_response->body = std::move(result.body);
  }
  explicit operator bool() const { return m_response.has_value(); }
  const Response* operator->() const { return &*m_response; }
  const Response& operator*() const { return *m_response; }
  platform::web::HttpError Error() const { return m_error; }

 private:
  platform::web::HttpError m_error;
  std::optional<Response> m_response;
};

class Client {
 public:
  // The time-out members have their defaults (300 s to connect, 5 s to read) before this body
  // runs, so they can be handed on here.
  Client(const std::string& host, int port) : m_client(host, port) {
    m_client.SetTimeouts(m_connectTimeout, m_readTimeout);
  }

  // SetTimeouts takes both values at once, so each setter changes its own and passes the other
  // along as last stored.
  void SetConnectionTimeout(time_t seconds, time_t microseconds = 0) {
    m_connectTimeout = Duration(seconds, microseconds);
    m_client.SetTimeouts(m_connectTimeout, m_readTimeout);
  }
  void SetReadTimeout(time_t seconds, time_t microseconds = 0) {
    m_readTimeout = Duration(seconds, microseconds);
    m_client.SetTimeouts(m_connectTimeout, m_readTimeout);
  }
  void SetConnectionTimeout(std::chrono::milliseconds timeout) {
    m_connectTimeout = timeout;
    m_client.SetTimeouts(m_connectTimeout, m_readTimeout);
  }
  void SetReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeout = timeout;
    m_client.SetTimeouts(m_connectTimeout, m_readTimeout);
  }
  void SetKeepAlive(bool on) { m_client.SetKeepAlive(on); }
  void SetBasicAuth(const std::string& user, const std::string& password) { m_client.SetBasicAuth(user, password); }
  void SetUrlEncode(bool on) { m_bUrlEncode = on; }

  Result Get(const std::string& path, const Headers& headers = {}) {
    return Result(m_client.Get(Target(path), List(headers)));
  }
  Result Head(const std::string& path, const Headers& headers = {}) {
    return Result(m_client.Head(Target(path), List(headers)));
  }
  Result Post(const std::string& path, const std::string& body, const std::string& contentType) {
    return Post(path, Headers(), body, contentType);
  }
  Result Post(const std::string& path, const Headers& headers, const std::string& body, const std::string& contentType) {
    return Result(m_client.Post(Target(path), body, contentType, List(headers)));
  }

 private:
  // Whole milliseconds only: 1 s and 500000 µs give 1500 ms, while 0 s and 999 µs give 0 ms.
  static std::chrono::milliseconds Duration(time_t seconds, time_t microseconds) {
    return std::chrono::milliseconds(seconds * 1000 + microseconds / 1000);
  }
  // The list follows the multimap's order, by name without case, not the order in which a test
  // added the headers.
  static platform::web::HttpHeaders List(const Headers& headers) {
    return platform::web::HttpHeaders(headers.begin(), headers.end());
  }
  // Turns "/a b+c" into "/a%20b%2Bc". A "%" passes unchanged, so parts a test has already encoded
  // are not encoded twice, and a literal percent sign must be written as "%25".
  std::string Target(const std::string& path) const {
    if (!m_bUrlEncode) return path;
    std::string out;
    for (unsigned char c : path) {
      if (c == ' ' || c == '+' || c == ';' || c == '\r' || c == '\n' || c >= 0x80) {
        // Room for "%", two hex digits and the terminating zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out;
  }

  platform::web::HttpClient m_client;
  std::chrono::milliseconds m_connectTimeout{300000};
  std::chrono::milliseconds m_readTimeout{5000};
  bool m_bUrlEncode = true;
};

}  // namespace httptest
