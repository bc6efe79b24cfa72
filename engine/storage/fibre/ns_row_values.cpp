/*
 * Turns times and agent texts into SQL values for the network-storage rows.
 */
#include "engine/storage/fibre/ns_row_values.h"

#include "foundation/sql_dialect.h"
#include "foundation/sql_literal.h"

std::string NsTimestampValue(const std::string& time) { return TimestampLiteralPrefix(time) + "'"; }

// Without a zero byte, find returns npos and substr keeps the whole text.
std::string NsAgentTextValue(const std::string& text) { return SqlText(text.substr(0, text.find('\0'))); }
