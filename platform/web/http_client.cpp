/*
 * Sends HTTP/1.1 requests over a non-blocking socket and reads each answer whole into memory, with
 * poll keeping the time limits. Get, Head and Post end in Send, which checks the request, builds
 * its text, opens a connection when none is kept and lets Exchange write and read. Exchange fills
 * a buffer through ReadMore and parses head and body out of it by position. The methods share
 * m_fd, which is -1 while nothing is open and outlives an exchange only when the answer's end was
 * certain and both sides keep the connection. Nothing here locks it, so calls on one client must
 * not overlap.
 */
#include "platform/web/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>

namespace platform::web {

namespace {

using Clock = std::chrono::steady_clock;

// Both limits are tested only when a line is still incomplete and more bytes are needed, so the
// unparsed text can pass them by up to one read of 16384 bytes.
constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kMaxChunkLine = 4096;

bool EqualNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts keep bytes above 0x7f from reaching tolower as negative numbers.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool Names(const HttpHeaders& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualNoCase(h.first, name); });
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"(),/:;<=>?@[\\]{}", c) != nullptr) return false;
  }
  return true;
}

// A header value or request target must not end the line it stands on.
bool HasControl(std::string_view s, bool spaceToo) {
  // A "\r" or "\n" in a value would start a header line of its own. A target may not hold blanks
  // either, since blanks separate the parts of the request line.
  return std::any_of(s.begin(), s.end(), [&](char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f || (spaceToo && (c == ' ' || c == '\t'));
  });
}

std::string Trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

std::string Base64(std::string_view text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    // Bits gather at the low end and leave six at a time from the top. "a" (0x61) gives 0x61 >> 2
    // = 24, "Y", with two bits left; shifted up by four they make 16, "Q", and padding completes
    // "YQ==".
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out += kAlphabet[(bits >> (count -= 6)) & 63];
  }
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative time would make poll wait without end, so a passed deadline becomes 0. The upper
  // bound keeps the count within an int.
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Waits until `fd` is ready for `events` or the deadline passes; false on the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // The time left is worked out anew on each turn, so signals that interrupt the wait do not
    // lengthen it.
    int r = poll(&p, 1, MillisecondsLeft(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // the next call on the socket reports the failure
  }
}

// The end of the line that starts at `from` ("\n", with or without "\r" before it); npos
// when the buffer holds no whole line yet. `next` is where the following line starts.
size_t LineEnd(const std::string& buffer, size_t from, size_t& next) {
  size_t lf = buffer.find('\n', from);
  if (lf == std::string::npos) return lf;
  // For "ab\r\ncd" read from 0 the line feed is at 3, so `next` becomes 4 and the result is 2.
  // `next` stays untouched when no line feed is found.
  next = lf + 1;
  return lf > from && buffer[lf - 1] == '\r' ? lf - 1 : lf;
}

// Parses header lines [from, to) into `headers`; false when one is not a header.
bool ParseHeaderLines(const std::string& buffer, size_t from, size_t to, HttpHeaders& headers) {
  size_t next = from;
  while (from < to) {
    size_t end = LineEnd(buffer, from, next);
    if (end == std::string::npos || end > to) end = to, next = to;
    std::string_view line(buffer.data() + from, end - from);
    from = next;
    if (line.empty()) continue;
    if (line.front() == ' ' || line.front() == '\t') {  // a folded continuation of the line before
      if (headers.empty()) return false;
      // "X: a" followed by a line "  b" yields the single value "a b".
      headers.back().second += " " + Trimmed(line);
      continue;
    }
    size_t colon = line.find(':');
    // The name must be a token right up to the colon, so "Name : x" makes the whole answer
    // unreadable instead of being dropped.
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) return false;
    headers.emplace_back(std::string(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

const char* HttpErrorName(HttpError error) {
  switch (error) {
    case HttpError::None: return "answered";
    case HttpError::BadRequest: return "request cannot be sent";
    case HttpError::Resolve: return "host name has no address";
    case HttpError::Connect: return "cannot connect";
    case HttpError::Send: return "connection failed while sending";
    case HttpError::Timeout: return "no answer in time";
    case HttpError::Closed: return "connection closed before the answer was whole";
    case HttpError::BadAnswer: return "answer unreadable";
  }
  return "unknown";
}

// Gives the first header of that name. An absent header and an empty one both give ""; HasHeader
// tells them apart.
std::string HttpResult::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (EqualNoCase(n, name)) return v;
  return "";
}

bool HttpResult::HasHeader(std::string_view name) const { return Names(headers, name); }

HttpClient::HttpClient(std::string host, int port) : m_sHost(std::move(host)), m_iPort(port) {}

HttpClient::~HttpClient() { Close(); }

void HttpClient::SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read) {
  m_connectTimeout = connect;
  m_readTimeout = read;
}

void HttpClient::SetKeepAlive(bool keepAlive) {
  m_bKeepAlive = keepAlive;
  // A connection kept from an earlier request would otherwise stay open until the next one.
  if (!keepAlive) Close();
}

void HttpClient::SetBasicAuth(const std::string& user, const std::string& password) {
  m_sAuthorization = "Basic " + Base64(user + ":" + password);
}

void HttpClient::Close() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}

HttpResult HttpClient::Get(const std::string& target, const HttpHeaders& headers) {
  return Send("GET", target, headers, "");
}

HttpResult HttpClient::Head(const std::string& target, const HttpHeaders& headers) {
  return Send("HEAD", target, headers, "");
}

HttpResult HttpClient::Post(const std::string& target, const std::string& body, const std::string& contentType,
                            const HttpHeaders& headers) {
  // The caller's own Content-Type wins; adding the argument as well would send the header twice.
  if (contentType.empty() || Names(headers, "Content-Type")) return Send("POST", target, headers, body);
  HttpHeaders all = headers;
  all.emplace_back("Content-Type", contentType);
  return Send("POST", target, all, body);
}

std::string HttpClient::RequestText(const std::string& method, const std::string& target,
                                    const HttpHeaders& headers, const std::string& body) const {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  // Each header the client would add gives way to one of the same name from the caller. An IPv6
  // address needs brackets to set its colons apart from the port's: "::1" with 8080 becomes
  // "[::1]:8080".
  if (!Names(headers, "Host")) {
    const bool v6 = m_sHost.find(':') != std::string::npos;
    text += "Host: " + (v6 ? "[" + m_sHost + "]" : m_sHost);
    if (m_iPort != 80) text += ":" + std::to_string(m_iPort);
    text += "\r\n";
  }
  if (!m_sAuthorization.empty() && !Names(headers, "Authorization"))
    text += "Authorization: " + m_sAuthorization + "\r\n";
  if (!m_bKeepAlive && !Names(headers, "Connection")) text += "Connection: close\r\n";
  const bool bodyMethod = method == "POST" || method == "PUT" || method == "PATCH";
  // A POST without a body still states a length of 0, while a GET without one states none. With a
  // caller's Transfer-Encoding the body goes out as given, so it must already be encoded that way.
  if ((bodyMethod || !body.empty()) && !Names(headers, "Content-Length") && !Names(headers, "Transfer-Encoding"))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

HttpResult HttpClient::Send(const std::string& method, const std::string& target, const HttpHeaders& headers,
                            const std::string& body) {
  HttpResult result;
  try {
    // The request is checked before the connection is touched, so a refused one sends nothing and
    // leaves a kept connection open.
    bool sound = IsToken(method) && !target.empty() && !HasControl(target, true);
    for (const auto& [name, value] : headers) sound = sound && IsToken(name) && !HasControl(value, false);
    if (!sound) {
      result.error = HttpError::BadRequest;
      return result;
    }
    const std::string request = RequestText(method, target, headers, body);
    // At most two turns: the repeat needs attempt 0 and a reused connection, and the second turn
    // always opens a new one.
    for (int attempt = 0;; ++attempt) {
      bool reused = m_fd >= 0;
      if (reused) {
        // A kept connection with something to read has been closed by the server (or holds
        // bytes no request asked for): either way it is not used again.
        pollfd p{m_fd, POLLIN, 0};
        // The zero time-out only looks and does not wait. A failing poll gives -1 and also counts
        // as a connection not to be used.
        if (poll(&p, 1, 0) != 0) {
          Close();
          reused = false;
        }
      }
      if (m_fd < 0) {
        result.error = Open();
        if (result.error != HttpError::None) return result;
      }
      bool answerStarted = false;
      result = Exchange(method, request, answerStarted);
      if (result.error == HttpError::None) return result;
      // Bytes of this answer that arrive late would be taken for the start of the next one, so a
      // failed exchange never leaves its connection open.
      Close();
      // The server may close a kept connection just as the request goes out; it has then
      // seen none of it, and the request goes once more on a new connection.
      if (reused && attempt == 0 && !answerStarted &&
          (result.error == HttpError::Send || result.error == HttpError::Closed))
        continue;
      // A time-out is not repeated, since the server may have taken the request and be acting on
      // it. The same holds once part of an answer has come.
      return result;
    }
  } catch (const std::exception&) {  // no memory for the request or the answer
    // The exception may have struck in the middle of an answer, so what is left on the connection
    // can no longer be told.
    Close();
    result = HttpResult();
    result.error = HttpError::BadAnswer;
    return result;
  }
}

HttpError HttpClient::Open() {
  Close();
  // One deadline covers the whole call: time spent on the name lookup and on addresses that did
  // not connect is taken from those that follow.
  const auto deadline = Clock::now() + m_connectTimeout;
  addrinfo* found = nullptr;
  addrinfo literal{};
  sockaddr_in v4{};
  // An IPv4 address in figures needs no lookup. It is wrapped in a one-entry list on the stack so
  // that the loop below serves both cases; `found` stays null, which keeps freeaddrinfo away from
  // it.
  if (inet_pton(AF_INET, m_sHost.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(m_iPort));
    literal.ai_family = AF_INET;
    literal.ai_socktype = SOCK_STREAM;
    literal.ai_addr = reinterpret_cast<sockaddr*>(&v4);
    literal.ai_addrlen = sizeof v4;
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    if (m_iPort <= 0 || m_iPort > 65535 ||
        getaddrinfo(m_sHost.c_str(), std::to_string(m_iPort).c_str(), &hints, &found) != 0)
      return HttpError::Resolve;
  }
  HttpError error = HttpError::Connect;
  for (const addrinfo* a = found != nullptr ? found : &literal; a != nullptr; a = a->ai_next) {
    int fd = socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    bool connected = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!connected && errno == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      // The socket turns writable when the connection attempt ends, whether it succeeded or not;
      // SO_ERROR tells which.
      int soError = 0;
      socklen_t len = sizeof soError;
      connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
    }
    if (connected) {
      // Requests go out in one write and wait for their answer: nothing to gain by batching.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      m_fd = fd;
      error = HttpError::None;
      break;
    }
    // Only the descriptor that connected passes to m_fd; one that did not is closed before the
    // next address is tried.
    close(fd);
  }
  if (found != nullptr) freeaddrinfo(found);
  return error;
}

HttpError HttpClient::SendAll(const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
    // which by default ends the process.
    ssize_t n = send(m_fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The time limit starts again at each wait, so it bounds a standstill and not the sending as
      // a whole. ReadMore counts in the same way.
      if (!WaitFor(m_fd, POLLOUT, Clock::now() + m_readTimeout)) return HttpError::Timeout;
      continue;
    }
    return HttpError::Send;
  }
  return HttpError::None;
}

// Returns after the first bytes that arrive, however few, so callers loop until they have what
// they need. Appending may move the buffer's memory; positions stay good across a call, views into
// it do not.
HttpError HttpClient::ReadMore(std::string& buffer) {
  char chunk[16384];
  for (;;) {
    ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
    if (n > 0) {
      if (buffer.size() + static_cast<size_t>(n) > kMaxAnswerBytes) return HttpError::BadAnswer;
      buffer.append(chunk, static_cast<size_t>(n));
      return HttpError::None;
    }
    if (n == 0) return HttpError::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return HttpError::Closed;  // reset by the server
    if (!WaitFor(m_fd, POLLIN, Clock::now() + m_readTimeout)) return HttpError::Timeout;
  }
}

// Needs an open m_fd. answerStarted is set once any byte has arrived, which tells Send that the
// request must not go out again.
HttpResult HttpClient::Exchange(const std::string& method, const std::string& request, bool& answerStarted) {
  HttpResult result;
  HttpError sendError = SendAll(request);
  if (sendError == HttpError::Timeout) {
    result.error = sendError;
    return result;
  }
  // A server may answer before it has taken the whole body (a 413 for one too large) and
  // close: that answer is still read, and the connection not used again.
  auto fail = [&](HttpError error) {
    // Drops a half-filled answer. A send error comes before the read error, which is most likely
    // only its consequence, and lets Send decide about a repeat.
    result = HttpResult();
    result.error = sendError != HttpError::None ? sendError : error;
    return result;
  };

  std::string buffer;
  size_t pos = 0;        // start of what is not parsed yet
  size_t headEnd = 0;    // start of the empty line ending the head
  bool http11 = false;
  for (;;) {  // interim answers (100 Continue) come before the real one
    size_t next = pos, lineStart = pos;
    for (;;) {
      size_t end = LineEnd(buffer, lineStart, next);
      // An empty line at the very start does not end a head, hence the test against `pos`; the
      // status line is then empty and the answer is refused below. Whole lines are not scanned
      // again when more bytes come.
      if (end != std::string::npos && end == lineStart && lineStart > pos) {  // the empty line
        headEnd = lineStart;
        break;
      }
      if (end != std::string::npos) {
        lineStart = next;
        continue;
      }
      if (buffer.size() - pos > kMaxHeadBytes) return fail(HttpError::BadAnswer);
      HttpError error = ReadMore(buffer);
      if (error != HttpError::None) return fail(error);
      answerStarted = true;
    }
    size_t statusNext = pos;
    size_t statusEnd = LineEnd(buffer, pos, statusNext);
    // In "HTTP/1.1 200 OK" index 7 is the minor version, 8 a blank and 9 to 11 the status. The
    // reason may be missing, so 12 characters are enough. The view is used only before the next
    // ReadMore.
    std::string_view statusLine(buffer.data() + pos, statusEnd - pos);
    // "HTTP/1.x NNN reason"
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." || !std::isdigit(static_cast<unsigned char>(statusLine[7])) ||
        statusLine[8] != ' ' ||
        !std::isdigit(static_cast<unsigned char>(statusLine[9])) || !std::isdigit(static_cast<unsigned char>(statusLine[10])) ||
        !std::isdigit(static_cast<unsigned char>(statusLine[11])) || (statusLine.size() > 12 && statusLine[12] != ' '))
      return fail(HttpError::BadAnswer);
    http11 = statusLine[7] != '0';
    result.status = std::stoi(std::string(statusLine.substr(9, 3)));
    // Headers of an interim answer must not mix with those of the final one.
    result.headers.clear();
    if (!ParseHeaderLines(buffer, statusNext, headEnd, result.headers)) return fail(HttpError::BadAnswer);
    // Called only to move `pos`, either to the body or to the head that follows an interim answer.
    LineEnd(buffer, headEnd, pos);  // past the empty line
    // No request asks to switch protocols, so a 101 is as wrong as a status below 100.
    if (result.status < 100 || result.status == 101) return fail(HttpError::BadAnswer);
    if (result.status >= 200) break;
  }

  // Tells whether the answer's end can be known without the server closing; only then may the
  // connection be kept.
  bool delimited = true;
  const std::string transfer = result.Header("Transfer-Encoding");
  // These answers have no body even if their headers state a length. Waiting for the 500 bytes a
  // HEAD answer announces would end in a time-out.
  if (method == "HEAD" || result.status == 204 || result.status == 304) {
    // no body
  } else if (!transfer.empty()) {
    // The encoding named last is the outermost: "gzip, chunked" is read as chunks, and the body
    // stays gzip data.
    std::string last = Trimmed(transfer.substr(transfer.rfind(',') == std::string::npos ? 0 : transfer.rfind(',') + 1));
    if (!EqualNoCase(last, "chunked")) {
      delimited = false;  // an encoding we do not read as chunks: the body runs to the end
    } else {
      for (;;) {
        size_t next = pos;
        size_t end;
        while ((end = LineEnd(buffer, pos, next)) == std::string::npos) {
          if (buffer.size() - pos > kMaxChunkLine) return fail(HttpError::BadAnswer);
          HttpError error = ReadMore(buffer);
          if (error != HttpError::None) return fail(error);
        }
        std::string_view sizeText(buffer.data() + pos, end - pos);
        // Cuts off chunk extensions: "1a;x=y" leaves "1a", so 26 bytes of data follow, then a line
        // break.
        sizeText = sizeText.substr(0, std::min(sizeText.find(';'), sizeText.size()));
        std::string digits = Trimmed(sizeText);
        // Eight hex digits at most make 4294967295, which fits an unsigned long, so stoul cannot
        // throw here.
        if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
          return fail(HttpError::BadAnswer);
        const size_t size = std::stoul(digits, nullptr, 16);
        pos = next;
        if (size == 0) break;
        // The announced size is tested before its data is read, so an oversized chunk is refused
        // at once.
        if (result.body.size() + size > kMaxAnswerBytes) return fail(HttpError::BadAnswer);
        while (buffer.size() < pos + size) {
          HttpError error = ReadMore(buffer);
          if (error != HttpError::None) return fail(error);
        }
        result.body.append(buffer, pos, size);
        pos += size;
        while ((end = LineEnd(buffer, pos, next)) == std::string::npos) {
          if (buffer.size() - pos > kMaxChunkLine) return fail(HttpError::BadAnswer);
          HttpError error = ReadMore(buffer);
          if (error != HttpError::None) return fail(error);
        }
        if (end != pos) return fail(HttpError::BadAnswer);  // the chunk is longer than it said
        pos = next;
        // The erase also keeps ReadMore's limit to bytes not yet decoded. The earlier head
        // positions are void from here on, but the headers were copied out.
        buffer.erase(0, pos);  // what is decoded is not kept twice
        pos = 0;
      }
      // Trailers, up to the empty line.
      for (;;) {
        size_t next = pos;
        size_t end;
        while ((end = LineEnd(buffer, pos, next)) == std::string::npos) {
          if (buffer.size() - pos > kMaxHeadBytes) return fail(HttpError::BadAnswer);
          HttpError error = ReadMore(buffer);
          if (error != HttpError::None) return fail(error);
        }
        const bool empty = end == pos;
        // Trailer fields go behind those of the head, so Header still finds the head's value first
        // when both carry a name.
        if (!empty && !ParseHeaderLines(buffer, pos, end, result.headers)) return fail(HttpError::BadAnswer);
        pos = next;
        if (empty) break;
      }
    }
  } else if (result.HasHeader("Content-Length")) {
    size_t length = 0;
    bool first = true;
    for (const auto& [name, value] : result.headers) {
      if (!EqualNoCase(name, "Content-Length")) continue;
      // Twelve digits stay below the range of stoull, and a sign or a list such as "5, 5" is
      // refused.
      if (value.empty() || value.size() > 12 || value.find_first_not_of("0123456789") != std::string::npos)
        return fail(HttpError::BadAnswer);
      size_t n = std::stoull(value);
      // Repeated lengths must agree: 5 and 5 count as 5, while 5 and 6 leave the body's end in
      // doubt.
      if (!first && n != length) return fail(HttpError::BadAnswer);
      length = n;
      first = false;
    }
    if (length > kMaxAnswerBytes) return fail(HttpError::BadAnswer);
    while (buffer.size() - pos < length) {
      HttpError error = ReadMore(buffer);
      if (error != HttpError::None) return fail(error);
    }
    // Bytes beyond the length stay in the buffer unread and make the last test close the
    // connection.
    result.body.assign(buffer, pos, length);
    pos += length;
  } else {
    delimited = false;
  }
  if (!delimited) {
    for (;;) {
      HttpError error = ReadMore(buffer);
      // Here the server's closing is the expected end of the body, not a failure.
      if (error == HttpError::Closed) break;
      if (error != HttpError::None) return fail(error);
    }
    result.body.assign(buffer, pos, std::string::npos);
    pos = buffer.size();
  }

  const std::string connection = result.Header("Connection");
  // HTTP/1.1 keeps the connection unless told "close"; 1.0 ends it unless told "keep-alive".
  const bool persistent = http11 ? !EqualNoCase(connection, "close") : EqualNoCase(connection, "keep-alive");
  // Left-over bytes belong to no request, and the next answer would seem to begin with them. After
  // a send error the server may hold only part of the request, so a further one could be read as
  // its remainder.
  if (!m_bKeepAlive || !delimited || !persistent || pos != buffer.size() || sendError != HttpError::None) Close();
  return result;
}

}  // namespace platform::web
