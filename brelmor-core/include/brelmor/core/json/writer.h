// Writer: appends compact JSON (or the settings file's indented form) into
// one buffer. Commas and colons are placed by the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brelmor/core/datetime.h"

namespace brelmor::json {

// The string escapes of the JSON forms: \" \\ \b \t \n \f \r, \u00XX for the
// other controls, everything else (solidus, U+007F, non-ASCII) as its bytes.
void append_string(std::string& out, std::string_view s);
// Shortest round-trip text: plain from 1e-5 up to 1e16 (whole numbers keep
// ".0"), exponent form otherwise (1e+16, 1.5e-7); not finite → null.
void append_number(std::string& out, double v);

// The text is gathered in the writer and handed to the buffer in blocks: the
// buffer holds everything written once the outermost value is complete, and
// whenever out() is called (which is how a caller adds text of its own in
// the middle of a document). Until then the last few kilobytes may still be
// held in the writer, which also hands them over when it is destroyed.
class Writer {
 public:
  // indent 0: compact; indent 2: one member a line, two spaces a level.
  explicit Writer(std::string& out, int indent = 0);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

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

  // The buffer with everything written so far.
  std::string& out() {
    flush();
    return out_;
  }

 private:
  static constexpr size_t kHeld = 4096;
  // The most a number, a date or the separators before a value take, with
  // room for the whole-word stores of the digit writers.
  static constexpr size_t kValueRoom = 96;

  // Makes room for `size` bytes plus the separators, writes the separators
  // and returns where the value goes.
  char* start_value(size_t size);
  char* start_value_slow(size_t size);
  // The value ends at w.
  void end_value(char* w);
  char* start_container(char bracket);
  void end_container(char bracket);
  // Separators of the indented form (and of the compact form when a value
  // does not fit the held bytes), written into out_.
  void separators_into_out();
  void flush();

  std::string& out_;
  int indent_;
  size_t depth_ = 0;
  bool comma_ = false;      // a comma is due before the next value or key
  bool after_key_ = false;  // the next value follows its member name
  char* w_;                 // end of the held text
  Rfc3339Writer dates_;
  char held_[kHeld];
};

}  // namespace brelmor::json
