// The Tools request table served over loopback HTTP under "/tavtools", as the service serves
// it, for the tag tests; and a direct call of one handler with any method, for the methods
// HTTP does not route to a tag. One test thread; the server's threads run the handlers.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/web/kluv.h"
#include "platform/web/web_server.h"
#include "tests/fakes/http_test_client.h"
#include "tools/service/tools_request_table.h"

namespace toolstest {

class ToolsTagWeb {
 public:
  ToolsTagWeb() {
    platform::web::WebSettings settings;
    settings.port = 0;
    m_bStarted = m_server.Start(settings);
    EXPECT_TRUE(m_bStarted);
    std::vector<platform::web::RequestTag> tags;
    for (const KLUVHtmlTag* t = ToolsRequestTable; t->pszTagName != nullptr; ++t) {
      RequestHandler fn = t->pfnHandler;
      tags.push_back({t->pszTagName, [fn](const platform::web::TagRequest& req, platform::web::TagWriter& out) {
                        WebRequest wr{req.method.c_str(), req.query.c_str(), req.posted.c_str(), &out};
                        return fn(&wr, &KLUVWritePage);
                      }});
    }
    m_server.ExportTags("/tavtools", std::move(tags));
    m_client = std::make_unique<httptest::Client>("127.0.0.1", m_server.Port());
    m_client->SetUrlEncode(false);  // queries go out exactly as the test wrote them
  }

  bool Started() const { return m_bStarted; }
  // The answer's body; "<status N>" or "<no answer>" when there was no good answer.
  std::string Get(const std::string& tag, const std::string& query = "") {
    return Body(m_client->Get("/tavtools/" + tag + (query.empty() ? "" : "?" + query)));
  }
  std::string Post(const std::string& tag, const std::string& form) {
    return Body(m_client->Post("/tavtools/" + tag, form, "application/x-www-form-urlencoded"));
  }

 private:
  static std::string Body(const httptest::Result& result) {
    if (!result) return "<no answer>";
    if (result->status != 200) return "<status " + std::to_string(result->status) + ">";
    return result->body;
  }

  platform::web::WebServer m_server;
  std::unique_ptr<httptest::Client> m_client;
  bool m_bStarted = false;
};

inline int AppendToAnswer(WebRequest* request, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[4096];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  static_cast<std::string*>(request->pContext)->append(buffer, n > 0 ? std::min<size_t>(n, sizeof buffer - 1) : 0);
  return n;
}

// The handler's answer to a request of this method and posted text.
inline std::string CallHandler(RequestHandler handler, const char* method, const std::string& posted) {
  std::string answer;
  WebRequest request{method, "", posted.c_str(), &answer};
  handler(&request, &AppendToAnswer);
  return answer;
}

}  // namespace toolstest
