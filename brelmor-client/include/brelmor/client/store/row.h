// Row and the row readers: one result row of a statement, whose columns are
// found by their exact names, read with the storage class the schema gives
// them. A missing column or a value of another class is an error naming the
// column, never a guess.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/error.h"
#include "brelmor/core/result.h"

namespace brelmor::client::store {

class Row {
 public:
  // A view of the current row of a statement that has just stepped to SQLITE_ROW.
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // The index of the column named `name`, or nothing.
  std::optional<int> column(std::string_view name) const;
  sqlite3_stmt* statement() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// TEXT only.
Expected<std::string, Error> row_get_string(const Row& row, std::string_view column);
// TEXT, or NULL as absent.
Expected<std::optional<std::string>, Error> row_get_optional_string(const Row& row, std::string_view column);
// The column "body": BLOB or TEXT, as bytes.
Expected<std::vector<uint8_t>, Error> row_get_body_blob(const Row& row);
// The column "seq": INTEGER.
Expected<int64_t, Error> row_get_seq(const Row& row);

// Every occurrence of `c` replaced by `replacement`.
std::string replace_char(std::string_view text, char c, std::string_view replacement);

}  // namespace brelmor::client::store
