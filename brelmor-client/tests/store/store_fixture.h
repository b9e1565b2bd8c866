// StoreFixture: a fresh local store in a temporary folder, plus a way to run
// raw SQL on it for arranging and checking rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "brelmor/client/store/local_store.h"
#include "sql_probe.h"
#include "temp_dir.h"

namespace brelmor::client::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_local_store(dir_.path());
    ASSERT_TRUE(opened) << opened.error().full();
    pool_ = *opened;
  }

  // Runs statements that return nothing; fails the test on error.
  void exec(const std::string& sql) { exec_sql(*pool_, sql); }

  // The first column of the first row as text ("<none>" when no row, "<null>" for NULL).
  std::string scalar(const std::string& sql) { return scalar_sql(*pool_, sql); }

  TempDir dir_;
  std::shared_ptr<store::DbPool> pool_;
};

}  // namespace brelmor::client::testing
