// What the playback and device-page handlers share: their parameters, the numbers read from
// them, quoted answer values, the messages of the session pages and the tree-status lines.
// Pure helpers over the handler's own request; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/web/kluv.h"
#include "tools/service/request_params.h"

namespace playbackpage {

inline constexpr const char* kNoDeviceData =
    "msg = '<!=nodevicedata=ApplnLabels>No data available for the selected device<!/nodevicedata>' ;\n";
inline constexpr const char* kNoTimeFrameData =
    "msg = '<!=notimeframedata=ApplnLabels>No data available for the selected time frame<!/notimeframedata>' ;\n";
inline constexpr const char* kEofReached =
    "<!=Msg_EofReached=ApplnLabels>You have reached the latest data for analysis.<!/Msg_EofReached>";
inline constexpr const char* kFofReached =
    "<!=Msg_FofReached=ApplnLabels>You have reached the first data for analysis.<!/Msg_FofReached>";
// A step count that is no count is refused with the rule the page's box keeps too.
inline constexpr const char* kBadStepCount =
    "<!=Msg_BadStepCount=ApplnLabels>The number of samples must be a whole number of 1 or more.<!/Msg_BadStepCount>";
inline constexpr const char* kNoNextChange =
    "<!=Msg_NoNextBN=ApplnLabels>You are at the last performance state change.<!/Msg_NoNextBN>";
inline constexpr const char* kNoPreviousChange =
    "<!=Msg_NoPreviousBN=ApplnLabels>You are at the first performance state change.<!/Msg_NoPreviousBN>";

// The request's parameters: its posted data, or, when it posted nothing (a GET), its query
// text, since a GET carries no body on this web front.
RequestParams PlaybackParams(const WebRequest* request);
// Whether the request's method is this one ("get", "post"), without regard to case.
bool MethodIs(const WebRequest* request, const char* method);
// The decimal value of the text's leading digits; 0 without any or beyond 32 bits. Keys and
// sequence numbers reach the lookups and the answers only in this form.
int32_t LeadingNumber(const std::string& text);
std::string LeadingNumberText(const std::string& text);
// The Node_Seq of the page's node position (counted from 0): one more than its leading
// number. A position that gives no Node_Seq within 32 bits reads as position 0, as a text
// without a number does, so a request never loses its node condition.
int32_t NodeSequence(const std::string& position);
// The text's leading decimal number (digits, then optionally "." and digits) as it stands;
// "0" without any.
std::string LeadingDecimalText(const std::string& text);

// Writes a format holding one "%s" inside quotes with the text escaped for a script string.
void WriteQuoted(WebRequest* request, PageWriter write, const char* format, const std::string& text);
// "msg='...';" with one of the messages above.
void WriteMessage(WebRequest* request, PageWriter write, const char* message);
// One tree-status entry as "TreeString", two or more as "TreeArray" lines, none as nothing.
void WriteTreeStatus(WebRequest* request, PageWriter write, const std::vector<std::string>& entries);

}  // namespace playbackpage
