// StoreFixture: a fresh local store in a temporary folder, plus a way to run
// raw SQL on it for arranging and checking rows.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "brelmor/client/store/local_store.h"
#include "temp_dir.h"

namespace brelmor::client::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_local_store(dir_.path());
    ASSERT_TRUE(opened) << opened.error().full();
    pool_ = *opened;
  }

  // Runs statements that return nothing; fails the test on error.
  void exec(const std::string& sql) {
    auto lease = pool_->acquire();
    ASSERT_TRUE(lease);
    char* msg = nullptr;
    ASSERT_EQ(sqlite3_exec(lease->db(), sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
  }

  // The first column of the first row as text ("<none>" when no row, "<null>" for NULL).
  std::string scalar(const std::string& sql) {
    auto lease = pool_->acquire();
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

  TempDir dir_;
  std::shared_ptr<DbPool> pool_;
};

}  // namespace brelmor::client::testing
