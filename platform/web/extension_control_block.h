// What the web server hands to a static-file extension for one request: the request's path
// and the file it maps to, and the server-support function through which the extension adds
// header lines (kSendHeaderLine) and asks for the file to be sent (kSendFile). Valid only
// during the extension call, on the web server's thread that serves the request.
#pragma once

#include <cstdint>
#include <functional>

namespace platform::web {

// Request codes of the server-support function.
inline constexpr uint32_t kSendFile = 2001;        // send the request's file (ends the headers)
inline constexpr uint32_t kSendHeaderLine = 2012;  // buffer: one "Name: value" line

struct ExtensionControlBlock;

// (connection, request code, buffer, size, data) -> 1 done, 0 refused.
// kSendHeaderLine: buffer is the header line text; size and data may be null.
// kSendFile: buffer is null; data, when not null, is the file path text, which must name
// the request's own file (lpszPathTranslated); size, when not null, points at its length.
using ServerSupportFunctionType = int (*)(void* connId, uint32_t request, void* buffer,
                                          uint32_t* size, void* data);

struct ExtensionControlBlock {
  uint32_t cbSize = sizeof(ExtensionControlBlock);
  void* ConnID = nullptr;                  // this request, for ServerSupportFunction
  const char* lpszMethod = "";             // "GET" or "HEAD"
  const char* lpszQueryString = "";        // raw text after "?"
  const char* lpszPathInfo = "";           // the decoded URL path, e.g. "/TAV/images/a.gif"
  const char* lpszPathTranslated = "";     // the file it maps to, inside the registered folder
  ServerSupportFunctionType ServerSupportFunction = nullptr;
};

// Called once per static-file request; answers 1. An extension that never asks for the
// file (kSendFile) leaves an empty answer with its headers.
using ExtensionProc = std::function<uint32_t(ExtensionControlBlock*)>;

}  // namespace platform::web
