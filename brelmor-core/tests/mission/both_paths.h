// Feeds one JSON document to the two reading paths (straight from the text,
// and through a BufferedValue) and checks that both give the expected record
// or the exact expected message.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::mission::testing {

template <class T>
struct Case {
  std::string name;
  std::string json;
  std::optional<T> want;  // set: the document reads as this record
  std::string error;      // else: the message on both paths...
  std::string buffered_error = {};  // ...unless the buffered path words it otherwise
};

template <class T>
struct Readers {
  std::function<json::ReadResult<T>(json::TextReader&)> stream;
  std::function<json::ReadResult<T>(json::BufferedValue&&)> content;
};

// The reader the record table gives, for records read on their own.
template <class T>
Readers<T> generic_readers() {
  return {[](json::TextReader& r) -> json::ReadResult<T> {
            T out{};
            if (auto e = json::read_value(r, out); !e.ok()) return Unexpected{std::move(e).error()};
            return out;
          },
          [](json::BufferedValue&& v) -> json::ReadResult<T> {
            T out{};
            if (auto e = json::read_value(std::move(v), out); !e.ok()) return Unexpected{std::move(e).error()};
            return out;
          }};
}

template <class T>
json::ReadResult<T> read_text_path(const Readers<T>& readers, std::string_view text) {
  json::TextReader r(text);
  auto got = readers.stream(r);
  if (!got) return got;
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return got;
}

template <class T>
json::ReadResult<T> read_buffered_path(const Readers<T>& readers, std::string_view text) {
  auto value = json::parse_buffered(text);
  if (!value) return Unexpected{std::move(value.error())};
  return readers.content(std::move(*value));
}

template <class T>
void expect_both_paths(const std::vector<Case<T>>& cases, const Readers<T>& readers) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.json);
    auto text = read_text_path(readers, c.json);
    auto buffered = read_buffered_path(readers, c.json);
    if (c.want) {
      ASSERT_TRUE(text.has_value()) << "text path: " << text.error().display();
      ASSERT_TRUE(buffered.has_value()) << "buffered path: " << buffered.error().display();
      EXPECT_TRUE(*text == *c.want) << "text path gave another record";
      EXPECT_TRUE(*buffered == *c.want) << "buffered path gave another record";
      continue;
    }
    ASSERT_FALSE(text.has_value()) << "text path read a record";
    ASSERT_FALSE(buffered.has_value()) << "buffered path read a record";
    EXPECT_EQ(text.error().message, c.error);
    EXPECT_EQ(buffered.error().message, c.buffered_error.empty() ? c.error : c.buffered_error);
    // The text path knows where it stopped.
    EXPECT_GT(text.error().line, 0u) << text.error().display();
  }
}

// A UTC instant from its civil fields.
inline DateTime utc(int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                    uint32_t nanos = 0) {
  return *DateTime::from_civil(CivilTime{y, mo, d, h, mi, s, nanos});
}

}  // namespace brelmor::mission::testing
