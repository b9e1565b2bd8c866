// Fuzzes the JSON core: the text reader (building values, skipping values,
// record reading with paths), the buffered reader, the sync envelope and the
// date reader, and checks that whatever reads survives a write and a second
// read unchanged, and that the reader's short roads (numbers, member names,
// dates) read every text as its general road does.
//
// At start-up, under the same sanitizers, it reads a 2 MiB nest of arrays
// inside an unknown member, which the text reader must skip without using the
// stack. That input stays out of the corpus: mutating megabytes per run would
// leave little time for everything else.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "brelmor/core/datetime.h"
#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/envelope.h"
#include "brelmor/core/json/read.h"
#include "brelmor/core/json/writer.h"

namespace {

using namespace brelmor;
using namespace brelmor::json;

enum class Mode { manual, ais, radar };

struct Fix {
  double lat = 0;
  double lon = 0;
  DateTime at;
  std::optional<std::string> note;
  bool operator==(const Fix&) const = default;
};

// Mixes a nested record, a list of records, a small integer, a fixed-size pair and optionals
// inside an optional list, so that one text can reach many kinds of member. The defaulted
// comparison covers each member, which lets std::equal_to compare whole outcomes.
struct Report {
  std::string id;
  std::optional<uint32_t> mmsi;
  Mode mode = Mode::manual;
  std::optional<Fix> fix;
  std::vector<Fix> trail;
  uint8_t level = 0;
  std::array<double, 2> pair{0, 0};
  bool flag = false;
  std::optional<std::vector<std::optional<std::string>>> tags;
  bool operator==(const Report&) const = default;
};

}  // namespace

namespace brelmor::json {

template <>
struct EnumNames<Mode> {
  // The order follows the enumerators: manual is 0, ais is 1, radar is 2.
  static constexpr std::array<std::string_view, 3> kNames = {"manual", "ais", "radar"};
};

template <>
struct RecordReader<Fix> {
  // Both objects are function-local statics: they are built on the first call and the returned
  // reference stays valid for later reads.
  static const RecordSpec<Fix>& spec() {
    static const Field<Fix> fields[] = {
        BRELMOR_JSON_FIELD(Fix, lat, Presence::required, false),
        BRELMOR_JSON_FIELD(Fix, lon, Presence::required, false),
        BRELMOR_JSON_FIELD(Fix, at, Presence::required, false),
        BRELMOR_JSON_FIELD(Fix, note, Presence::optional, true),
    };
    static const RecordSpec<Fix> s{"Fix", fields};
    return s;
  }
};

template <>
struct RecordReader<Report> {
  static const RecordSpec<Report>& spec() {
    // Only id and mode are required, so {"id":"x","mode":"ais"} is already a full record. The
    // start-up input relies on this.
    static const Field<Report> fields[] = {
        BRELMOR_JSON_FIELD(Report, id, Presence::required, false),
        BRELMOR_JSON_FIELD(Report, mmsi, Presence::optional, false),
        BRELMOR_JSON_FIELD(Report, mode, Presence::required, false),
        BRELMOR_JSON_FIELD(Report, fix, Presence::optional, false),
        BRELMOR_JSON_FIELD(Report, trail, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Report, level, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Report, pair, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Report, flag, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Report, tags, Presence::optional, true),
    };
    static const RecordSpec<Report> s{"Report", fields};
    return s;
  }
};

}  // namespace brelmor::json

namespace {

// Aborting makes the fuzzer stop and keep the input; the text on stderr tells which rule failed.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Strict equality: the kinds must match, so an unsigned 1 differs from a double 1.0, and object
// members must come in the same order. Doubles are compared by their bits, which tells -0.0 from
// 0.0 where == would not.
bool same(const BufferedValue& a, const BufferedValue& b) {
  // Equal indexes are what make each std::get on b below valid; on another alternative it would
  // throw.
  if (a.v.index() != b.v.index()) return false;
  if (const auto* x = std::get_if<double>(&a.v)) return std::memcmp(x, &std::get<double>(b.v), sizeof *x) == 0;
  if (const auto* x = std::get_if<BufferedValue::Array>(&a.v)) {
    const auto& y = std::get<BufferedValue::Array>(b.v);
    if (x->size() != y.size()) return false;
    for (size_t i = 0; i < x->size(); ++i) {
      if (!same((*x)[i], y[i])) return false;
    }
    return true;
  }
  if (const auto* x = std::get_if<BufferedValue::Object>(&a.v)) {
    const auto& y = std::get<BufferedValue::Object>(b.v);
    if (x->size() != y.size()) return false;
    for (size_t i = 0; i < x->size(); ++i) {
      if ((*x)[i].first != y[i].first || !same((*x)[i].second, y[i].second)) return false;
    }
    return true;
  }
  if (a.is_null()) return true;
  if (const auto* x = std::get_if<bool>(&a.v)) return *x == std::get<bool>(b.v);
  if (const auto* x = std::get_if<uint64_t>(&a.v)) return *x == std::get<uint64_t>(b.v);
  if (const auto* x = std::get_if<int64_t>(&a.v)) return *x == std::get<int64_t>(b.v);
  return std::get<std::string>(a.v) == std::get<std::string>(b.v);
}

// Recurses once per level of nesting, as same() does. The values come from parse_buffered, which
// refuses very deep nests, so the stack use stays bounded.
void write_value(Writer& w, const BufferedValue& v) {
  struct Visitor {
    Writer& w;
    void operator()(const BufferedValue::Null&) { w.null(); }
    void operator()(bool b) { w.boolean(b); }
    void operator()(uint64_t u) { w.integer(u); }
    void operator()(int64_t i) { w.integer(i); }
    void operator()(double f) { w.number(f); }
    void operator()(const std::string& s) { w.string(s); }
    void operator()(const BufferedValue::Array& a) {
      w.begin_array();
      for (const auto& item : a) write_value(w, item);
      w.end_array();
    }
    void operator()(const BufferedValue::Object& o) {
      w.begin_object();
      for (const auto& [name, item] : o) {
        w.key(name);
        write_value(w, item);
      }
      w.end_object();
    }
  };
  std::visit(Visitor{w}, v.v);
}

void check_error(const JsonReadError& e, std::string_view text) {
  check(!e.message.empty(), "an error has a message");
  if (e.line > 0) check(e.column <= text.size(), "the column lies within the text");
}

// The position in this list is the tag number given to the callbacks below: report is 0, ping is
// 1, drop is 2. Reordering it means changing those branches too.
constexpr std::string_view kTags[] = {"report", "ping", "drop"};
const EnvelopeSpec kSpec{"FuzzMessage", kTags};

bool same_error(const JsonReadError& a, const JsonReadError& b) {
  return a.message == b.message && a.line == b.line && a.column == b.column && a.category == b.category;
}

// Both outcomes read, and alike, or both failed with the same error.
template <class T, class Same>
bool same_outcome(const ReadResult<T>& a, const ReadResult<T>& b, Same same_value) {
  // Past this point a and b are in the same state, so looking at a alone decides which side of
  // both may be read.
  if (a.has_value() != b.has_value()) return false;
  return a ? same_value(*a, *b) : same_error(a.error(), b.error());
}

// The outcome of reading an envelope: the report it filled, or the error.
ReadResult<Report> read_envelope_with(TextReader& r) {
  // The callbacks capture this one report by reference. in_place reads the payload straight from
  // the text, buffered takes one already built as a value, and both must accept the same payloads.
  Report report;
  EnvelopeReaders readers;
  readers.in_place = [&](size_t tag, TextReader& r) -> Status {
    if (tag == 0) return read_value(r, report);
    // ping carries no data: a null payload is accepted and any other kind is a type error.
    if (tag == 1) {
      if (r.peek() == Peek::null_) return r.read_null();
      return r.invalid_type_here("unit variant FuzzMessage::Ping");
    }
    // drop has the members of Fix, so they are read into a fresh report.fix. That puts them in the
    // returned report, where the comparison of the two roads sees them.
    return read_struct_payload(r, RecordReader<Fix>::spec(), "struct variant FuzzMessage::Drop", report.fix.emplace());
  };
  readers.buffered = [&](size_t tag, BufferedValue&& v) -> Status {
    if (tag == 0) return read_value(std::move(v), report);
    if (tag == 1) return v.is_null() ? Status() : Status(invalid_type(v.describe(), "unit variant FuzzMessage::Ping"));
    return read_struct_payload(std::move(v), RecordReader<Fix>::spec(), "struct variant FuzzMessage::Drop",
                               report.fix.emplace());
  };
  readers.absent = [](size_t tag) -> Status {
    // Only ping may come without a payload; report and drop then fail with a missing field.
    return tag == 1 ? Status() : Status(missing_field("payload"));
  };
  Status e = read_envelope(r, kSpec, readers);
  // The end is checked only after a good read, so an earlier error is kept and not replaced by one
  // about trailing text.
  if (e.ok()) e = r.expect_end();
  if (!e.ok()) return Unexpected{std::move(e).error()};
  return report;
}

void read_envelopes(std::string_view text) {
  TextReader r(text);
  auto report = read_envelope_with(r);
  if (!report) check_error(report.error(), text);
  // A reader is used up by reading, so the second road needs its own, switched over before its
  // first read.
  TextReader general(text);
  general.take_general_roads();
  check(same_outcome(report, read_envelope_with(general), std::equal_to<Report>()),
        "an envelope reads alike on both roads");
}

ReadResult<BufferedValue> build_whole(std::string_view text, bool general_roads) {
  TextReader r(text);
  if (general_roads) r.take_general_roads();
  auto v = read_buffered(r);
  if (!v) return v;
  // Text after the value turns success into an error: "1 2" builds 1 and then fails here.
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return v;
}

// The short roads give way to the general road wherever they cannot settle
// a number, a name or a date; every value, error and position must agree.
void compare_roads(std::string_view text, const ReadResult<BufferedValue>& value, const ReadResult<Report>& record) {
  check(same_outcome(value, build_whole(text, true), same), "a value builds alike on both roads");
  TextReader r(text);
  r.take_general_roads();
  check(same_outcome(record, read_json<Report>(r), std::equal_to<Report>()), "a record reads alike on both roads");
  auto date = parse_rfc3339(text);
  auto general_date = parse_rfc3339_general(text);
  check(date.has_value() == general_date.has_value() &&
            (date ? *date == *general_date : date.error() == general_date.error()),
        "a date reads alike on both roads");
}

// Uses the same bytes as a JSON value, a record, an envelope and a date, and the first eight as a
// raw double. Input that does not read is normal and only its error is checked; what does read
// must survive the round trip.
void one_input(std::string_view text) {
  // Building a value, and the same value written and read again.
  auto value = parse_buffered(text);
  {
    TextReader r(text);
    Status skipped = r.skip_value();
    if (skipped.ok()) skipped = r.expect_end();
    // Checked in one direction only: skipping may accept what building refuses, such as a nest
    // beyond the depth limit.
    if (value) check(skipped.ok(), "what builds also skips");
  }
  if (value) {
    std::string out;
    Writer w(out);
    write_value(w, *value);
    auto again = parse_buffered(out);
    check(again.has_value(), "written JSON reads");
    check(same(*value, *again), "written JSON reads back the same");
    // The read consumes its argument, so it gets a copy; value is still needed for compare_roads.
    auto record = read_json<Report>(BufferedValue(*value));
    if (!record) check(record.error().line == 0, "buffered errors carry no position");
  } else {
    check_error(value.error(), text);
  }

  auto record = read_json<Report>(text);
  if (!record) check_error(record.error(), text);
  compare_roads(text, value, record);
  std::vector<PathStep> path;
  auto with_path = read_json_with_path<Report>(text, path);
  check(with_path.has_value() == record.has_value(), "the path changes nothing of the outcome");
  if (!with_path) {
    check(with_path.error().message == record.error().message, "the path changes nothing of the message");
    (void)display_with_path(with_path.error(), path);
  }
  read_envelopes(text);

  // Any 64-bit pattern as a double: written, it reads back to the same bits.
  if (text.size() >= 8) {
    double v;
    // Copying the bytes avoids reading a double through a pointer that may be misaligned.
    std::memcpy(&v, text.data(), sizeof v);
    std::string written;
    append_number(written, v);
    if (std::isfinite(v)) {
      TextReader r(written);
      auto n = r.read_number();
      check(n.has_value() && r.expect_end().ok(), "a written number reads");
      const double back = n->as_double();
      // Compared by bits, so a lost sign on -0.0 counts as a failure.
      check(std::memcmp(&back, &v, sizeof v) == 0, "a written number reads back the same");
      TextReader general(written);
      general.take_general_roads();
      auto g = general.read_number();
      check(g.has_value() && g->cls == n->cls && std::memcmp(&g->f, &n->f, sizeof v) == 0,
            "a written number reads alike on both roads");
    } else {
      // JSON has no form for infinities or NaN, so there is no value to read back.
      check(written == "null", "a number that is not finite is written as null");
    }
  }

  auto date = parse_rfc3339(text);
  if (date) {
    auto back = parse_rfc3339(format_rfc3339(*date));
    // The dates are compared and not the texts, because one moment can be spelled in several ways.
    check(back.has_value() && *back == *date, "a written date reads back");
  }
}

// Builds 2,097,152 opening brackets and as many closing ones, about 4 MiB of text. The type comes
// before the payload, zz is no member of Report, and the required mode stands after the nest, so
// the read succeeds only if skipping ends exactly at the last bracket.
std::string deep_unknown_member() {
  const size_t levels = 2 * 1024 * 1024;
  std::string s = R"({"type":"report","payload":{"id":"x","zz":)";
  s.append(levels, '[');
  s.append(levels, ']');
  s += R"(,"mode":"ais"}})";
  return s;
}

}  // namespace

// libFuzzer calls this once before the first input, so a broken rule here aborts before any
// fuzzing starts.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string deep = deep_unknown_member();
  one_input(deep);
  // Skipped in place: reads. Buffered first: refused by the depth limit.
  const std::string payload = deep.substr(std::strlen(R"({"type":"report","payload":)"),
                                          deep.size() - std::strlen(R"({"type":"report","payload":)") - 1);
  // The envelope's opening and its last brace are cut off, which leaves the bare Report object.
  check(read_json<Report>(payload).has_value(), "a deep unknown member is skipped");
  check(!parse_buffered(payload).has_value(), "a deep value is refused when buffered");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes have no terminator and may hold NULs, so the size of the view is the only bound.
  one_input(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
