// The web server as the services run it, for the browser checks: serves <folder> under
// "/TAV" with the extension header rules, a tag "Rows" whose answer is data no other site
// may read, and a tag "Mark" that counts its calls (read back with "Marks"). Prints its
// port on a line of its own and serves until standard input closes.
// Usage: web_front_probe <folder>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/web/web_server.h"

namespace web = platform::web;

namespace {

std::atomic<int> g_marks{0};

uint32_t Headers(web::ExtensionControlBlock* ecb) {
  std::string path = ecb->lpszPathInfo;
  const char* type = path.find(".gif") != std::string::npos ? "Content-type: image/gif" : "Content-type: text/html";
  ecb->ServerSupportFunction(ecb->ConnID, web::kSendHeaderLine, const_cast<char*>(type), nullptr, nullptr);
  uint32_t length = static_cast<uint32_t>(std::strlen(ecb->lpszPathTranslated));
  ecb->ServerSupportFunction(ecb->ConnID, web::kSendFile, nullptr, &length, const_cast<char*>(ecb->lpszPathTranslated));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  web::WebServer server;
  web::WebSettings settings;
  settings.port = 0;
  if (!server.Start(settings)) return 1;
  server.RegisterStaticFolder("/TAV", argv[1], &Headers);
  server.ExportTags("/TAV", {{"Rows",
                              [](const web::TagRequest&, web::TagWriter& out) {
                                out.Write("leaked = 'SRV-SERIAL-0042';\n");
                                return 0;
                              }},
                             {"Mark",
                              [](const web::TagRequest&, web::TagWriter& out) {
                                ++g_marks;
                                out.Write("marked");
                                return 0;
                              }},
                             {"Marks", [](const web::TagRequest&, web::TagWriter& out) {
                                out.Printf("%d", g_marks.load());
                                return 0;
                              }}});
  std::cout << server.Port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.Shutdown();
  return 0;
}
