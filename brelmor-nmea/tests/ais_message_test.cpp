/*
 * Checks the decoding of AIS payloads into messages, from sample lines and from payloads built bit
 * by bit. Whole lines go through decode_line, which parses, assembles and decodes; the error and
 * field tests call the payload decoder directly, because decode_line turns a failure at any step
 * into the same empty result. payload_with and zeros_after put chosen values over zeros, so that
 * one raw field at a time can be tested.
 */
#include "brelmor/nmea/ais_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/fragment_map.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

// Decodes a one-sentence line the way the line processor does.
std::optional<AisMessage> decode_line(const std::string& line) {
  auto s = parse_ais_sentence(line);
  if (!s) return std::nullopt;
  // A new map for each call, so fragments of an earlier line cannot complete this one; a
  // one-sentence message must come straight back from add.
  FragmentMap map;
  auto payload = map.add(*s, FragmentMap::Clock::now());
  if (!payload) return std::nullopt;
  auto m = decode_ais_payload(*payload);
  if (!m) return std::nullopt;
  return *m;
}

struct PositionCase {
  const char* line;
  uint8_t type;
  uint32_t mmsi;
  AisKind kind;
  double latitude, longitude;
  std::optional<double> speed, course, heading;
  const char* name;
};

TEST(DecodeAisPayload, PublicSamplesWithPositions) {
  const PositionCase cases[] = {
      {"!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C", 1, 477553000, AisKind::position_report,
       47.582833333, -122.345833333, 0.0, 51.0, 181.0, ""},
      {"!AIVDM,1,1,,A,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C", 18, 338087471, AisKind::position_report,
       40.68454, -74.072131667, 0.1, 79.6, std::nullopt, ""},
      {"!AIVDM,1,1,,B,C5N3SRgPEnJGEBT>NhWAwwo862PaLELTBJ:V00000000S0D:R220,0*0B", 19, 367059850,
       AisKind::extended_position_report, 29.543695, -88.810391667, 8.7, 335.9, std::nullopt,
       "CAPT.J.RIMES"},
      // The type 1 sample with its first character changed to types 2 and 3.
      {"!AIVDM,1,1,,B,277KQJ5000G?tO`K>RA1wUbN0TKH,0*5F", 2, 477553000, AisKind::position_report,
       47.582833333, -122.345833333, 0.0, 51.0, 181.0, ""},
      {"!AIVDM,1,1,,B,377KQJ5000G?tO`K>RA1wUbN0TKH,0*5E", 3, 477553000, AisKind::position_report,
       47.582833333, -122.345833333, 0.0, 51.0, 181.0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto m = decode_line(c.line);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->message_type, c.type);
    EXPECT_EQ(m->mmsi, c.mmsi);
    EXPECT_EQ(m->kind, c.kind);
    // One raw step is 1/600000 degree, about 1.7e-6, so this tolerance catches a result that is
    // off by a single step.
    EXPECT_NEAR(m->position.latitude, c.latitude, 1e-8);
    EXPECT_NEAR(m->position.longitude, c.longitude, 1e-8);
    // Compared exactly: the decoded tenths must be the same double as the literal. 796 / 10.0 is
    // the double nearest to 79.6, while multiplying by 0.1 can miss by a rounding error.
    EXPECT_EQ(m->position.speed_knots, c.speed);
    EXPECT_EQ(m->position.course_deg, c.course);
    EXPECT_EQ(m->position.heading_deg, c.heading);
    EXPECT_TRUE(m->position.available());
    EXPECT_EQ(m->name, c.name);
  }
}

TEST(DecodeAisPayload, PublicSamplesWithoutPositions) {
  auto base = decode_line("!AIVDM,1,1,,A,403OviQuMGCqWrRO9>E6fE700@GO,0*4D");
  ASSERT_TRUE(base);
  EXPECT_EQ(base->kind, AisKind::base_station_report);
  EXPECT_EQ(base->mmsi, 3669702u);

  auto part_a = decode_line("!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D");
  ASSERT_TRUE(part_a);
  EXPECT_EQ(part_a->kind, AisKind::static_data_part_a);
  EXPECT_EQ(part_a->mmsi, 271041815u);
  // The "0" characters after the name read as "@" and are trimmed away.
  EXPECT_EQ(part_a->name, "PROGUY");

  auto part_b = decode_line("!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40");
  ASSERT_TRUE(part_b);
  EXPECT_EQ(part_b->kind, AisKind::static_data_part_b);
  EXPECT_EQ(part_b->mmsi, 271041815u);
  EXPECT_EQ(part_b->name, "");

  // The payload of a two-sentence message, already joined, so no fragment map is needed.
  auto voyage = decode_ais_payload(
      "55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp888888888880");
  ASSERT_TRUE(voyage);
  EXPECT_EQ(voyage->kind, AisKind::static_voyage_data);
  EXPECT_EQ(voyage->message_type, 5);
  EXPECT_EQ(voyage->mmsi, 351759000u);
  EXPECT_EQ(voyage->callsign, "3FOF8");
  EXPECT_EQ(voyage->name, "EVER DIADEM");
  EXPECT_EQ(voyage->destination, "NEW YORK");
}

TEST(DecodeAisPayload, WrongChecksumOrFiveFieldsGiveNothing) {
  EXPECT_FALSE(decode_line("!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5D"));
  // wrap_sentence supplies a correct checksum, which leaves the missing field as the reason for
  // refusal.
  EXPECT_FALSE(decode_line(wrap_sentence("!AIVDM,1,1,,177KQJ5000G?tO`K>RA1wUbN0TKH")));
}

// A payload of `chars` characters: `first` (which sets the message type),
// then zeros.
std::string zeros_after(char first, std::size_t chars) {
  std::string payload(chars, '0');
  payload[0] = first;
  return payload;
}

struct ErrorCase {
  const char* why;
  std::string payload;
  AisDecodeError error;
};

TEST(DecodeAisPayload, Errors) {
  const std::string type1 = "177KQJ5000G?tO`K>RA1wUbN0TKH";
  // Each character holds six bits, so 27 characters are 162 bits, one character short of a type 1
  // payload. The first character sets the type, such as 'C' (67 - 48 = 19) or 'E' (69 - 48 = 21).
  // The unsupported types come with 28 characters or more, so that shortness is not what is being
  // tested.
  const ErrorCase cases[] = {
      {"upper-case X", "177KQJ5000G?tO`K>RA1wUbN0TKX", AisDecodeError::bad_character},
      {"lower-case x", "x77KQJ5000G?tO`K>RA1wUbN0TKH", AisDecodeError::bad_character},
      {"empty", "", AisDecodeError::too_short},
      {"36 bits", "177KQJ", AisDecodeError::too_short},
      {"type 1 of 162 bits", type1.substr(0, 27), AisDecodeError::too_short},
      {"type 18 of 162 bits", std::string("B52K>;h00Fc>jpUlNV@ikwpUoP0"), AisDecodeError::too_short},
      {"type 4 of 162 bits", std::string("403OviQuMGCqWrRO9>E6fE700@G"), AisDecodeError::too_short},
      {"type 5 of 414 bits", zeros_after('5', 69), AisDecodeError::too_short},
      {"type 19 of 294 bits", zeros_after('C', 49), AisDecodeError::too_short},
      {"type 24 of 36 bits", std::string("H42O55"), AisDecodeError::too_short},
      {"type 0", std::string(28, '0'), AisDecodeError::unsupported_type},
      {"type 6", zeros_after('6', 28), AisDecodeError::unsupported_type},
      {"type 21", zeros_after('E', 60), AisDecodeError::unsupported_type},
      {"type 27", zeros_after('K', 60), AisDecodeError::unsupported_type},
      {"type 63", std::string(60, 'w'), AisDecodeError::unsupported_type},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto m = decode_ais_payload(c.payload);
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error(), c.error);
  }
  // The accepted side of the same limits: one more character than the refused payloads of types 1,
  // 5 and 19.
  EXPECT_TRUE(decode_ais_payload(type1));
  EXPECT_TRUE(decode_ais_payload(zeros_after('5', 70)));  // 420 bits
  EXPECT_TRUE(decode_ais_payload(zeros_after('C', 50)));  // 300 bits
}

// Writes `value` into a payload of `chars` characters at bit `offset`.
std::string payload_with(std::string payload, std::size_t offset, unsigned width, uint64_t value) {
  // Goes from the most significant bit of the value down. The whole field must lie inside the
  // payload, since the index is not checked.
  for (unsigned i = 0; i < width; ++i) {
    std::size_t bit = offset + i;
    unsigned c = static_cast<unsigned char>(payload[bit / 6]);
    // Back to the six-bit value: 48 to 87 give 0 to 39, and 96 to 119 give 40 to 63. The last
    // statement of the loop reverses this.
    unsigned v = c > 87 ? c - 56 : c - 48;
    unsigned mask = 1u << (5 - bit % 6);
    // Clears as well as sets, so an old field is overwritten while its neighbours stay. Writing 1
    // with width 6 at offset 0 changes just the lowest bit of the first character, turning '0'
    // into '1'.
    v = ((value >> (width - 1 - i)) & 1) ? (v | mask) : (v & ~mask);
    payload[bit / 6] = static_cast<char>(v > 39 ? v + 56 : v + 48);
  }
  return payload;
}

struct RawCase {
  const char* why;
  std::size_t offset;
  unsigned width;
  uint64_t raw;
};

TEST(DecodeAisPosition, NotAvailableAndOddRawValues) {
  std::string type1 = payload_with(std::string(28, '0'), 0, 6, 1);
  auto decode = [&](std::size_t offset, unsigned width, uint64_t raw) {
    auto m = decode_ais_payload(payload_with(type1, offset, width, raw));
    EXPECT_TRUE(m);
    return m ? m->position : AisPosition{};
  };
  // Speed is ten bits at 50, in tenths of a knot; 1023 stands for no value, while 1022 is still a
  // speed.
  EXPECT_EQ(decode(50, 10, 1023).speed_knots, std::nullopt);
  EXPECT_EQ(decode(50, 10, 1022).speed_knots, 102.2);
  EXPECT_EQ(decode(116, 12, 3600).course_deg, std::nullopt);
  EXPECT_EQ(decode(116, 12, 4095).course_deg, std::nullopt);
  EXPECT_EQ(decode(116, 12, 3599).course_deg, 359.9);
  EXPECT_EQ(decode(128, 9, 511).heading_deg, std::nullopt);
  // Raw 400 is no real heading, yet it comes through as sent; 511 is the code for none.
  EXPECT_EQ(decode(128, 9, 400).heading_deg, 400.0);
  EXPECT_EQ(decode(128, 9, 359).heading_deg, 359.0);

  // Latitude 91 and longitude 181 come through as sent but are not a place.
  AisPosition lat91 = decode(89, 27, 91 * 600000);
  EXPECT_EQ(lat91.latitude, 91.0);
  EXPECT_FALSE(lat91.available());
  AisPosition lon181 = decode(61, 28, 181 * 600000);
  EXPECT_EQ(lon181.longitude, 181.0);
  EXPECT_FALSE(lon181.available());
  // Two's complement in 27 bits: 2^27 - 54000000 reads back as -54000000, which is -90 degrees.
  AisPosition south_west = decode(89, 27, (1u << 27) - 90 * 600000);
  EXPECT_EQ(south_west.latitude, -90.0);
  EXPECT_TRUE(south_west.available());
  // One raw step beyond -180 degrees is already off the globe.
  AisPosition far_west = decode(61, 28, (1u << 28) - 180 * 600000 - 1);
  EXPECT_FALSE(far_west.available());
  EXPECT_TRUE(decode(61, 28, 180 * 600000).available());
}

TEST(AisPosition, AvailableOnlyWithinTheGlobe) {
  struct Case {
    double lat, lon;
    bool available;
  };
  // Both limits are inclusive: 90 and 180 of either sign are still a place.
  const Case cases[] = {{0, 0, true},     {90, 180, true},    {-90, -180, true}, {91, 0, false},
                        {0, 181, false},  {-90.1, 0, false},  {0, -180.1, false}};
  for (const auto& c : cases) {
    AisPosition p;
    p.latitude = c.lat;
    p.longitude = c.lon;
    EXPECT_EQ(p.available(), c.available) << c.lat << " " << c.lon;
  }
}

TEST(DecodeAisPayload, Type24OfFortyBitsHasAnEmptyName) {
  // Seven characters are the fewest that hold 40 bits. Two bits remain after those, less than one
  // character of a name, and the result must be an empty name, not an error.
  std::string payload = payload_with(std::string(7, '0'), 0, 6, 24);  // 42 bits
  auto bits = dearmour_payload(payload);
  ASSERT_TRUE(bits);
  auto m = decode_ais_payload(payload);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, AisKind::static_data_part_a);
  EXPECT_EQ(m->name, "");
}

TEST(DecodeAisLatLon, ReadsSignedTenThousandthsOfAMinute) {
  // Offsets count from the start at 50: longitude takes 28 bits from 11, and latitude 27 bits from
  // 39. The raw longitude 2^28 - 600000 is -1 degree in two's complement.
  std::string p = payload_with(std::string(28, '0'), 50 + 11, 28, (1u << 28) - 600000);
  p = payload_with(p, 50 + 39, 27, 30 * 600000);
  auto bits = dearmour_payload(p);
  ASSERT_TRUE(bits);
  LatLon ll = decode_ais_lat_lon(*bits, 50);
  EXPECT_EQ(ll.longitude, -1.0);
  EXPECT_EQ(ll.latitude, 30.0);
}

}  // namespace
}  // namespace brelmor::nmea
