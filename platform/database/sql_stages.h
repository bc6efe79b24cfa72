// The stages of translating one statement, grouped by the file that holds them;
// TranslateStatement runs them in order. Each takes the statement's tokens as the stages before it left them
// and rewrites them in place; the last gives the SQLite text, its binds and its shape.
// Internal to the SQL translator; free functions, reentrant.
#pragma once

#include <string>
#include <string_view>

#include "platform/database/sql_translator.h"
#include "platform/database/tokenized_statement.h"

namespace platform::database::translation {

// The whole translation of one statement (sql_translator.cpp): tokens, rewrites, binding.
TranslatedSql TranslateStatement(std::string_view sql, const std::string& ownCatalog);

// Date literals and date comparisons (sql_date_rewrites.cpp).
// TIMESTAMP'...' and DATE'...' lose their keyword and take the stored form; other texts
// are marked when they read as dates.
void NormaliseTypedDates(TokenizedStatement& s);
// Values written into or compared with a column carry that column (UPDATE ... SET, =, <,
// BETWEEN, IN); date texts become parameters, other compared texts ignore trailing blanks.
void HintValueColumns(TokenizedStatement& s);
// Date plus or minus days and the days between dates become tav_date_add/tav_date_sub.
void RewriteDateArithmetic(TokenizedStatement& s);

// Dialect rewrites (sql_dialect_rewrites.cpp).
// Functions and statements SQLite lacks or names apart: ISNULL/NVL, CONVERT, DATEADD's
// part names, SYSDATE, TRUNCATE TABLE, DELETE without FROM, MINUS.
void RewriteFunctions(TokenizedStatement& s);
// TOP n and ROWNUM conditions: dropped and remembered in s.limits.
void FindRowLimits(TokenizedStatement& s);
// Table names: other catalogs attached (into r.attaches), owners and DUAL dropped, the
// tables named gathered in s.tables.
void RewriteTableNames(TokenizedStatement& s, TranslatedSql& r);
// SQL Server DDL: column types, identity keys, clustering and file-group clauses.
void RewriteDdl(TokenizedStatement& s);
// The limits found by FindRowLimits, written as LIMIT n at the end of their select.
void EmitRowLimits(TokenizedStatement& s);

// Binding and output (sql_binding.cpp).
// Expression columns of the outer select keep the name the statement gives them.
void KeepColumnNames(TokenizedStatement& s);
// INSERT ... VALUES: the column list into r.insertColumns, the literal values taken out as
// parameters carrying their column.
void TakeOutValues(TokenizedStatement& s, TranslatedSql& r);
// The text of the tokens into r.text, one bind per "?" into r.binds, and the shape when
// a "?" meets a column.
void Emit(TokenizedStatement& s, TranslatedSql& r);

// INSERT ... VALUES of literal rows from a per-thread cache of translated prefixes
// (sql_literal_insert.cpp): true and *pOut filled, or false when the statement needs the
// whole translation.
bool TranslateLiteralInsert(std::string_view sql, const std::string& catalog, TranslatedSql* pOut);

}  // namespace platform::database::translation
