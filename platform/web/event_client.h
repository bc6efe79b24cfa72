// The HTTP client that posts an event to the management server's event receiver on this
// machine (127.0.0.1, port EventPort(), by default 280). One post per call, with its own
// connection; any thread may call. The body is never logged.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform::web {

enum class PostState {
  Answered,        // the receiver answered (any status)
  ConnectFailed,   // nothing listens, or the connection could not be made in time
  NoAnswer,        // connected, but no answer (read time-out, or the receiver hung up)
  Failed,          // the request could not be sent or the answer was unreadable
};

struct EventPostResult {
  PostState state = PostState::Failed;
  int status = 0;           // the HTTP status when answered
  std::string headers;      // the answer's header lines, "Name: value\r\n" each
  std::string body;         // the answer's body
};

class EventClient {
 public:
  // port 0: EventPort() at each post.
  explicit EventClient(int port = 0);

  // Test seam; both are 5 s unless changed.
  void SetTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read);

  // POSTs `body` to http://127.0.0.1:<port><path> with the content type and the extra
  // header lines ("Name: value", a trailing line break allowed; lines without a name are
  // dropped).
  EventPostResult Post(const std::string& path, const std::string& contentType, const std::string& body,
                       const std::vector<std::string>& headerLines) const;

 private:
  int m_iPort;
  std::chrono::milliseconds m_connectTimeout{5000};
  std::chrono::milliseconds m_readTimeout{5000};
};

}  // namespace platform::web
