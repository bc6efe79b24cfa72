/*
 * Writes the shared answer for an unreachable database; when descriptors have run out, the request
 * is answered as unavailable as well.
 */
#include "tools/service/tools_request_handlers.h"

#include "platform/process/process.h"
#include "tools/service/tools_reachability.h"

void WriteDatabaseUnreachable(WebRequest* request, PageWriter write) { write(request, "errno=%d;\n ", 0); }

bool AnswerIfDatabaseUnreachable(WebRequest* request, PageWriter write) {
  if (IsDatabaseReachable()) return false;
  AnswerUnavailableIfOutOfDescriptors(request);
  WriteDatabaseUnreachable(request, write);
  // Here true tells the handler to return without touching the database.
  return true;
}

bool AnswerUnavailableIfOutOfDescriptors(WebRequest* request) {
  if (!platform::process::DescriptorsExhausted()) return false;
  KLUVAnswerUnavailable(request);
  return true;
}
