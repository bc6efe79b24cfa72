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

int StatusDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int GraphDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int InventoryDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int TreePageFile(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int StaticAnalysisPageDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int MenuDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int PlaybackSessionDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int LaunchSessionDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }
int RedirectSessionDetails(WebRequest* request, PageWriter write) { return AnswerNothingYet(request, write); }

}  // namespace TAVTools
