// A small record used only by the tests of the record machinery: a text, an
// optional integer, an enumeration, a nested record, a list of records, an
// optional text, a defaulted integer and a coordinate pair.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "brelmor/core/json/read.h"

namespace sample {

// The order counts: EnumNames below lists the texts by position, so radar, whose value is 2,
// matches kNames[2]. A new enumerator needs its text at the same place there.
enum class Kind { manual, ais, radar, fusion, ownship };

struct Point {
  double lat = 0;
  double lon = 0;
  brelmor::DateTime at;
  std::optional<std::string> note;
  // Compares the members in turn, the doubles by ==: 0.0 equals -0.0, and a NaN makes a Point
  // unequal to itself.
  bool operator==(const Point&) const = default;
};

struct Sample {
  std::string id;
  std::optional<uint32_t> mmsi;
  // A fresh Sample holds manual, yet the record below marks kind as required, while level with its
  // starting 3 is defaulted.
  Kind kind = Kind::manual;
  Point position;
  std::vector<Point> trail;
  std::optional<std::string> label;
  uint8_t level = 3;
  std::array<double, 2> pair{0, 0};
  bool operator==(const Sample&) const = default;
};

}  // namespace sample

namespace brelmor::json {

template <>
struct EnumNames<sample::Kind> {
  static constexpr std::array<std::string_view, 5> kNames = {"manual", "ais", "radar", "fusion", "ownship"};
};

template <>
struct RecordReader<sample::Point> {
  static const RecordSpec<sample::Point>& spec() {
    using sample::Point;
    // Function statics are built on the first call and last until the program ends, so the
    // returned reference stays valid; fields comes first because the spec is built from it.
    static const Field<Point> fields[] = {
        BRELMOR_JSON_FIELD(Point, lat, Presence::required, false),
        BRELMOR_JSON_FIELD(Point, lon, Presence::required, false),
        BRELMOR_JSON_FIELD(Point, at, Presence::required, false),
        BRELMOR_JSON_FIELD(Point, note, Presence::optional, true),
    };
    static const RecordSpec<Point> s{"Point", fields};
    return s;
  }
};

template <>
struct RecordReader<sample::Sample> {
  static const RecordSpec<sample::Sample>& spec() {
    using sample::Sample;
    // Presence and the last argument vary separately: mmsi and label are both optional but pass
    // false and true.
    static const Field<Sample> fields[] = {
        BRELMOR_JSON_FIELD(Sample, id, Presence::required, false),
        BRELMOR_JSON_FIELD(Sample, mmsi, Presence::optional, false),
        BRELMOR_JSON_FIELD(Sample, kind, Presence::required, false),
        BRELMOR_JSON_FIELD(Sample, position, Presence::required, false),
        BRELMOR_JSON_FIELD(Sample, trail, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Sample, label, Presence::optional, true),
        BRELMOR_JSON_FIELD(Sample, level, Presence::defaulted, true),
        BRELMOR_JSON_FIELD(Sample, pair, Presence::defaulted, true),
    };
    static const RecordSpec<Sample> s{"Sample", fields};
    return s;
  }
};

}  // namespace brelmor::json
