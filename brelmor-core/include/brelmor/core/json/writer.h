// Writer: appends compact JSON (or the settings file's indented form) into
// one buffer. Commas and colons are placed by the writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/core/datetime.h"

namespace brelmor::json {

// The string escapes of the JSON forms: \" \\ \b \t \n \f \r, \u00XX for the
// other controls, everything else (solidus, U+007F, non-ASCII) as its bytes.
void append_string(std::string& out, std::string_view s);
// Shortest round-trip text: plain from 1e-5 up to 1e16 (whole numbers keep
// ".0"), exponent form otherwise (1e+16, 1.5e-7); not finite → null.
void append_number(std::string& out, double v);

class Writer {
 public:
  // indent 0: compact; indent 2: one member a line, two spaces a level.
  explicit Writer(std::string& out, int indent = 0);

  void null();
  void boolean(bool v);
  void number(double v);
  void integer(uint64_t v);
  void integer(int64_t v);
  void integer(uint32_t v) { integer(static_cast<uint64_t>(v)); }
  void integer(int32_t v) { integer(static_cast<int64_t>(v)); }
  void string(std::string_view s);
  void date(DateTime t, UtcSuffix suffix = UtcSuffix::z);
  // An already-written JSON value, inserted as it is.
  void raw(std::string_view json);

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

  std::string& out() { return out_; }

 private:
  void before_value();
  // Compact form: the comma due before a value, written at w; returns the
  // new end. The indented form writes its separators itself.
  char* start_value(char* w);
  std::string& out_;
  int indent_;
  std::vector<char> first_;  // per open container: 1 until it holds a value
  bool after_key_ = false;
};

}  // namespace brelmor::json
