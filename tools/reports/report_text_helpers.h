// Small operations every report generator of the Tools service shares: the message markup
// resolved to its default text, bus names in the running language, a character dropped, a
// device's display name, stored times as the reports show them, and the bound values of the
// report statements. Stateless; any thread (GetServerName opens its own connection).
#pragma once

#include <string>

#include "platform/database/value.h"

// Every "<!=key[=tag]>" and "<!/key>" removed, the default texts kept; an opening or closing
// without its ">" ends the removal of its kind.
std::string StripMessageMarkup(const std::string& text);
// The running language's text of a stored English bus, slot or drive-cage name of the
// engine's list (compared whole); any other text unchanged.
std::string LocalizeBusName(const std::string& text);
// The text without any occurrence of the one-character pattern.
std::string ReplaceAll(const std::string& pattern, const std::string& text);
// The display name of a device key: from its configuration rows, else from the monitored
// and discovered lists with a latest static analysis; " " when none is stored, "'error2'"
// when no connection could be opened.
std::string GetServerName(const std::string& deviceKey);
// A stored "YYYY-MM-DD HH:MM:SS" (with or without a SQL literal opening) as
// "MM/DD/YYYY h:MM:SS AM|PM"; " " stays " ", a shorter text is returned as it stands.
std::string ToDisplayDate(const std::string& text);

// A device key text as a bound whole number.
platform::database::Parameter DeviceKeyParameter(const std::string& deviceKey);
// The date text behind a SQL literal opening as a bound date.
platform::database::Parameter OpeningParameter(const std::string& opening);
// True when a page's day text (MM/DD/YYYY, "-" also taken) names a day of the calendar.
bool IsCalendarDay(const std::string& day);
