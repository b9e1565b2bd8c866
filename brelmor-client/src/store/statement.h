// Statement: one prepared statement on a leased connection, with the binders
// the store uses (texts as TEXT, bodies as BLOB, numbers as INTEGER).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "brelmor/client/error.h"
#include "brelmor/client/store/db_pool.h"
#include "brelmor/client/store/row.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

class Statement {
 public:
  static Expected<Statement, Error> prepare(sqlite3* db, std::string_view sql);
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_), next_(o.next_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  Statement& bind(std::string_view text);
  Statement& bind(std::span<const uint8_t> bytes);
  Statement& bind(int64_t number);
  Statement& bind(const std::optional<std::string_view>& text);

  // Runs to completion; for statements that give no rows.
  Status run();
  // Steps once: a row (true), done (false), or the error.
  Expected<bool, Error> step();
  Row row() const { return Row(stmt_); }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int next_ = 1;
  Status bind_error_;
};

// The number of rows of `table` (a name of ours, never outside text). A
// failure reads "Comptage des lignes de {table} impossible" over the
// store's own text.
Expected<int64_t, Error> count_rows(DbPool& pool, std::string_view table);
// The same on a connection the caller holds.
Expected<int64_t, Error> count_rows(sqlite3* db, std::string_view table);

}  // namespace brelmor::client::store
