/*
 * Builds a SQL statement as an ordered list of typed pieces and renders it from that list. The
 * appending methods return the statement itself, so calls chain. Bound and Parameters walk the
 * pieces in the same order, which is what pairs each "?" with its value.
 */
#include "tools/queryreports/query_statement.h"

#include "foundation/sql_literal.h"
#include "tools/reports/report_text_helpers.h"

QueryStatement& QueryStatement::Text(std::string text) {
  // Text behind text joins the last piece, so two Text pieces never stand side by side.
  if (!m_vPieces.empty() && m_vPieces.back().kind == PieceKind::Text)
    m_vPieces.back().text += text;
  else
    m_vPieces.push_back({PieceKind::Text, std::move(text)});
  return *this;
}

QueryStatement& QueryStatement::Key(const std::string& deviceKey) {
  m_vPieces.push_back({PieceKind::Key, deviceKey});
  return *this;
}

QueryStatement& QueryStatement::Date(const std::string& opening) {
  m_vPieces.push_back({PieceKind::Date, opening});
  return *this;
}

QueryStatement& QueryStatement::QuotedDate(const std::string& text) {
  m_vPieces.push_back({PieceKind::QuotedDate, text});
  return *this;
}

QueryStatement& QueryStatement::TextValue(const std::string& text) {
  m_vPieces.push_back({PieceKind::TextValue, text});
  return *this;
}

QueryStatement& QueryStatement::Append(const QueryStatement& other) {
  for (const Piece& piece : other.m_vPieces) {
    // Going through Text keeps that merging where the two templates meet.
    if (piece.kind == PieceKind::Text)
      Text(piece.text);
    else
      m_vPieces.push_back(piece);
  }
  return *this;
}

std::string QueryStatement::Listed() const {
  std::string text;
  for (const Piece& piece : m_vPieces) {
    if (piece.kind == PieceKind::TextValue) {
      text += SqlText(piece.text);
      continue;
    }
    // A Date already holds its opening quote, so "TIMESTAMP'2024-01-05 00:00:00" only gets the
    // closing one; a QuotedDate gets both.
    if (piece.kind == PieceKind::QuotedDate) text += "'";
    text += piece.text;
    if (piece.kind == PieceKind::Date || piece.kind == PieceKind::QuotedDate) text += "'";
  }
  return text;
}

std::string QueryStatement::Bound() const {
  std::string text;
  // Every kind but Text gives one marker, so a new kind also needs its branch in Parameters, or
  // markers and values no longer match.
  for (const Piece& piece : m_vPieces) text += piece.kind == PieceKind::Text ? piece.text : "?";
  return text;
}

std::vector<platform::database::Parameter> QueryStatement::Parameters() const {
  std::vector<platform::database::Parameter> params;
  for (const Piece& piece : m_vPieces) {
    if (piece.kind == PieceKind::Key) params.push_back(DeviceKeyParameter(piece.text));
    if (piece.kind == PieceKind::Date) params.push_back(OpeningParameter(piece.text));
    if (piece.kind == PieceKind::QuotedDate) params.push_back({platform::database::Value::Date(piece.text)});
    if (piece.kind == PieceKind::TextValue) params.push_back({platform::database::Value::Text(piece.text)});
  }
  return params;
}
