/*
 * Copies the text and writes each inner quote twice, so O'Brien becomes 'O''Brien'.
 */
#include "foundation/sql_literal.h"

std::string SqlText(const std::string& text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}
