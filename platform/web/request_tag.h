// A request tag: a named handler answering "GET <prefix>/<name>?<query>" or
// "POST <prefix>/<name>" (form body). Handlers run on the web server's threads, several
// at a time, so they must be safe to call concurrently.
#pragma once

#include <functional>
#include <string>

#include "platform/web/tag_writer.h"

namespace platform::web {

struct TagRequest {
  std::string method;   // "GET" or "POST" as sent ("HEAD" answers like "GET")
  std::string query;    // the raw text after "?", undecoded; empty when none
  std::string posted;   // the raw body of a POST, undecoded; empty for GET
};

// The answer goes out as "text/plain; charset=utf-8", not cached and not to be run as a
// script by any page; the handler's result is not examined.
using TagHandler = std::function<int(const TagRequest&, TagWriter&)>;

struct RequestTag {
  std::string name;
  TagHandler handler;
};

}  // namespace platform::web
