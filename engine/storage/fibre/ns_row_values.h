// Value texts of the network-storage components' INSERT statements: the timestamp literal
// of the database's dialect and agent texts as SQL string literals. Stateless; any thread.
#pragma once

#include <string>

// The time as the dialect's timestamp literal, closed. Throws as TimestampLiteralPrefix
// when the database type cannot be read.
std::string NsTimestampValue(const std::string& time);
// An agent's text up to its first zero byte (agents pad some texts with them), quoted by
// the one quoting helper.
std::string NsAgentTextValue(const std::string& text);
