/*
 * Reads typed values from the current row of a SQLite statement, finding columns by name and
 * checking the storage class first, because SQLite would otherwise convert a value silently. A
 * missing column or an unexpected class becomes an error that names the column, not a default
 * value. The readers copy what they return, so results stay valid after the statement steps on or
 * is finalized.
 */
#include "brelmor/client/store/row.h"

#include <cstring>

namespace brelmor::client::store {

namespace {

const char* class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

Error missing_column(std::string_view column) {
  return Error("Colonne absente : " + std::string(column));
}

Error wrong_class(std::string_view column, int type) {
  return Error("Colonne " + std::string(column) + " de type inattendu (" + class_name(type) + ")");
}

}  // namespace

// The match is exact, case included, and the first of two equal names wins. An expression needs an
// alias to be found, as in "COUNT(*) AS seq".
std::optional<int> Row::column(std::string_view name) const {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) {
    const char* c = sqlite3_column_name(stmt_, i);
    if (c && name == c) return i;
  }
  return std::nullopt;
}

Expected<std::string, Error> row_get_string(const Row& row, std::string_view column) {
  auto i = row.column(column);
  if (!i) return Unexpected{missing_column(column)};
  sqlite3_stmt* s = row.statement();
  // The class is read before the text, since fetching text can convert the value and leave its
  // type undefined.
  int type = sqlite3_column_type(s, *i);
  if (type != SQLITE_TEXT) return Unexpected{wrong_class(column, type)};
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, *i));
  // The length comes from SQLite, so a zero byte inside the text does not cut it short.
  return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(s, *i)));
}

Expected<std::optional<std::string>, Error> row_get_optional_string(const Row& row, std::string_view column) {
  auto i = row.column(column);
  if (!i) return Unexpected{missing_column(column)};
  // Only NULL gives an empty optional; a number or a blob still fails as a wrong class.
  if (sqlite3_column_type(row.statement(), *i) == SQLITE_NULL) return std::optional<std::string>();
  auto text = row_get_string(row, column);
  if (!text) return Unexpected{std::move(text).error()};
  return std::optional<std::string>(std::move(*text));
}

Expected<std::vector<uint8_t>, Error> row_get_body_blob(const Row& row) {
  auto i = row.column("body");
  if (!i) return Unexpected{missing_column("body")};
  sqlite3_stmt* s = row.statement();
  int type = sqlite3_column_type(s, *i);
  const uint8_t* bytes = nullptr;
  if (type == SQLITE_BLOB) {
    bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, *i));
  } else if (type == SQLITE_TEXT) {
    bytes = sqlite3_column_text(s, *i);
  } else {
    return Unexpected{wrong_class("body", type)};
  }
  size_t n = static_cast<size_t>(sqlite3_column_bytes(s, *i));
  // SQLite gives a null pointer for a zero-length blob, so an empty body is settled before any
  // pointer arithmetic.
  if (n == 0 || !bytes) return std::vector<uint8_t>();
  return std::vector<uint8_t>(bytes, bytes + n);
}

Expected<int64_t, Error> row_get_seq(const Row& row) {
  auto i = row.column("seq");
  if (!i) return Unexpected{missing_column("seq")};
  int type = sqlite3_column_type(row.statement(), *i);
  if (type != SQLITE_INTEGER) return Unexpected{wrong_class("seq", type)};
  return static_cast<int64_t>(sqlite3_column_int64(row.statement(), *i));
}

// One pass over the input, so inserted text is not scanned again: replacing "%" by "\%" turns
// "a%b" into "a\%b".
std::string replace_char(std::string_view text, char c, std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == c) {
      out += replacement;
    } else {
      out += ch;
    }
  }
  return out;
}

}  // namespace brelmor::client::store
