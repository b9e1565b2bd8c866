// JSON texts and checks shared by the model's JSON tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/error.h"
#include "brelmor/core/json/text_reader.h"

namespace brelmor::model::testing {

// {"a":1,"b":2} from {"\"a\":1", "\"b\":2"}.
inline std::string object(const std::vector<std::string>& members) {
  std::string s = "{";
  for (size_t i = 0; i < members.size(); ++i) {
    if (i) s += ',';
    s += members[i];
  }
  return s + "}";
}

// The members with the one named `name` replaced by `replacement` (or left
// out when the replacement is empty).
inline std::vector<std::string> replace_member(std::vector<std::string> members, const std::string& name,
                                               const std::string& replacement) {
  std::vector<std::string> out;
  std::string prefix = "\"" + name + "\":";
  for (auto& m : members) {
    if (m.rfind(prefix, 0) == 0) {
      if (!replacement.empty()) out.push_back(replacement);
    } else {
      out.push_back(std::move(m));
    }
  }
  return out;
}

// Reads `text` with a stream reader `read` and a buffered reader `read_buf`
// and gives both error messages (without position); "" for a success.
template <class Stream, class Buffered>
std::pair<std::string, std::string> both_errors(const std::string& text, Stream read, Buffered read_buf) {
  std::pair<std::string, std::string> out;
  json::TextReader r(text);
  auto a = read(r);
  if (!a) out.first = a.error().message;
  auto v = json::parse_buffered(text);
  if (!v) {
    out.second = "(buffering failed) " + v.error().message;
  } else {
    auto b = read_buf(std::move(v).value());
    if (!b) out.second = b.error().message;
  }
  return out;
}

}  // namespace brelmor::model::testing
