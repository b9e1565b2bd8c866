/*
 * Runs SQL through SQLite prepared statements: prepare compiles the text, chained binds fill the
 * placeholders from left to right, and step or run executes it. A failed bind is remembered and
 * reported by the next step, so a chain needs no check of its own. Nothing resets a statement or
 * its placeholder counter, so each one serves a single execution.
 */
#include "statement.h"

#include <climits>

namespace brelmor::client::store {

Expected<Statement, Error> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed to SQLite as an int, so a longer text would not survive the cast.
  if (sql.size() > INT_MAX) return Unexpected{Error("statement too long")};
  // The explicit size is needed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
    return Unexpected{sqlite_error(db)};
  return Statement(db, stmt);
}

Statement& Statement::bind(std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go right after the
  // bind. Placeholders count from 1.
  int rc = sqlite3_bind_text64(stmt_, next_++, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  // The first failure is kept; later ones do not overwrite it.
  if (rc != SQLITE_OK && bind_error_.ok()) bind_error_ = sqlite_error(db_);
  return *this;
}

Statement& Statement::bind(std::span<const uint8_t> bytes) {
  // A zero-length BLOB, not NULL: the body columns are NOT NULL.
  int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, next_++, 0)
                         : sqlite3_bind_blob64(stmt_, next_++, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK && bind_error_.ok()) bind_error_ = sqlite_error(db_);
  return *this;
}

Statement& Statement::bind(int64_t number) {
  if (sqlite3_bind_int64(stmt_, next_++, number) != SQLITE_OK && bind_error_.ok()) bind_error_ = sqlite_error(db_);
  return *this;
}

Statement& Statement::bind(const std::optional<std::string_view>& text) {
  // The text overload advances the counter itself, so either path uses up exactly one placeholder.
  if (text) return bind(*text);
  if (sqlite3_bind_null(stmt_, next_++) != SQLITE_OK && bind_error_.ok()) bind_error_ = sqlite_error(db_);
  return *this;
}

Expected<bool, Error> Statement::step() {
  // Without this stop, a placeholder whose bind failed would run as NULL.
  if (!bind_error_.ok()) return Unexpected{bind_error_.error()};
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Unexpected{sqlite_error(db_)};
}

// Rows, if the statement gives some, are stepped past and dropped.
Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::move(more).error();
    if (!*more) return {};
  }
}

Expected<int64_t, Error> count_rows(sqlite3* db, std::string_view table) {
  const std::string failed = "Comptage des lignes de " + std::string(table) + " impossible";
  // A placeholder cannot stand for a table name, so it is joined into the SQL.
  auto stmt = Statement::prepare(db, "SELECT COUNT(*) FROM " + std::string(table));
  if (!stmt) return Unexpected{std::move(stmt).error().context(failed)};
  auto row = stmt->step();
  if (!row) return Unexpected{std::move(row).error().context(failed)};
  if (!*row) return Unexpected{Error("aucun résultat").context(failed)};
  return static_cast<int64_t>(sqlite3_column_int64(stmt->row().statement(), 0));
}

Expected<int64_t, Error> count_rows(DbPool& pool, std::string_view table) {
  auto lease = pool.acquire();
  if (!lease)
    return Unexpected{std::move(lease).error().context("Comptage des lignes de " + std::string(table) + " impossible")};
  return count_rows(lease->db(), table);
}

}  // namespace brelmor::client::store
