// Raw SQL on a connection of a store's pool, for tests that arrange rows or
// look at what was written.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "brelmor/client/store/db_pool.h"

namespace brelmor::client::testing {

// Runs statements that return nothing; fails the test on error.
inline void exec_sql(store::DbPool& pool, const std::string& sql) {
  auto lease = pool.acquire();
  ASSERT_TRUE(lease);
  char* msg = nullptr;
  ASSERT_EQ(sqlite3_exec(lease->db(), sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
}

// The first column of the first row as text ("<none>" when no row, "<null>" for NULL).
inline std::string scalar_sql(store::DbPool& pool, const std::string& sql) {
  auto lease = pool.acquire();
  if (!lease) return "<no connection>";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(lease->db(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return "<bad sql>";
  std::string out = "<none>";
  if (sqlite3_step(s) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(s, 0);
    out = t ? reinterpret_cast<const char*>(t) : "<null>";
  }
  sqlite3_finalize(s);
  return out;
}

}  // namespace brelmor::client::testing
