// The request tags whose pages are not served yet: each tests the product database as every
// handler does and otherwise answers nothing. A tag's real handler replaces its line here.
#include "tools/service/tools_request_handlers.h"

namespace {

int AnswerNothingYet(WebRequest* request, PageWriter write) {
  AnswerIfDatabaseUnreachable(request, write);
  return 0;
}

}  // namespace

namespace TAVTools {

int GetLoggedServerList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetCSVReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetHTMReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetSAReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetCSVQueryReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetHTMQueryReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GetSAQueryReportList(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }

}  // namespace TAVTools
