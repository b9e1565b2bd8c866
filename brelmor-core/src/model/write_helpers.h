// Small appenders shared by the record writers: member names are constant
// ASCII and need no escaping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::model::detail {

// `,"name":` (or `"name":` for the first member).
inline void key(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
}

inline void date_value(std::string& out, DateTime t) {
  out += '"';
  append_rfc3339(out, t);
  out += '"';
}

inline void string_member(std::string& out, std::string_view name, std::string_view value, bool first = false) {
  key(out, name, first);
  json::append_string(out, value);
}

inline void opt_string_member(std::string& out, std::string_view name, const std::optional<std::string>& value) {
  if (value) string_member(out, name, *value);
}

inline void opt_number_member(std::string& out, std::string_view name, const std::optional<double>& value) {
  if (!value) return;
  key(out, name);
  json::append_number(out, *value);
}

}  // namespace brelmor::model::detail
