#include "tools/service/tools_request_handlers.h"

#include "tools/service/tools_reachability.h"

void WriteDatabaseUnreachable(WebRequest* request, PageWriter write) { write(request, "errno=%d;\n ", 0); }

bool AnswerIfDatabaseUnreachable(WebRequest* request, PageWriter write) {
  if (IsDatabaseReachable()) return false;
  WriteDatabaseUnreachable(request, write);
  return true;
}
