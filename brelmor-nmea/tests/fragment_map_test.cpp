/*
 * Drives FragmentMap with AIS text lines and checks which joined payloads come out and how many
 * groups stay waiting. Lines go through parse_ais_sentence, then map.add with a time chosen by the
 * test, so the age rules run without a real clock. Altered or invented lines pass through
 * wrap_sentence first, which gives them a matching checksum. The last test hands a joined payload
 * to decode_ais_payload, which ties the joining to the decoding.
 */
#include "brelmor/nmea/fragment_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {
namespace {

using Clock = FragmentMap::Clock;
using namespace std::chrono_literals;

// The two sentences of a public type 5 sample (MMSI 351759000).
const char* const kPart1 =
    "!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C";
const char* const kPart2 = "!AIVDM,2,2,1,A,88888888880,2*25";
// The payload fields of the two parts put end to end: 60 characters, then 11. The digit after each
// payload (0 and 2) is not part of it.
const char* const kWhole = "55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp888888888880";

// The same sentence heard on channel B.
std::string on_channel_b(const std::string& line) {
  // The old checksum is cut off because changing the channel letter makes it wrong; wrap_sentence
  // computes the new one.
  std::string body = line.substr(0, line.find('*'));
  body.replace(body.find(",A,"), 3, ",B,");
  return wrap_sentence(body);
}

// Moves a part to another group by changing its sequence id. The payload is untouched, so a
// message rebuilt from such parts still equals kWhole.
std::string with_sequence(const std::string& line, char seq) {
  std::string body = line.substr(0, line.find('*'));
  // Index 11 holds the id only while the count and the part number have one digit each and the id
  // is one character long.
  body[11] = seq;  // "!AIVDM,2,x,<seq>"
  return wrap_sentence(body);
}

// Feeds lines in order; returns every completed payload.
std::vector<std::string> feed(FragmentMap& map, const std::vector<std::string>& lines,
                              Clock::time_point t = Clock::time_point{}) {
  // All lines of one call share the time t, so no group ages during a feed.
  std::vector<std::string> out;
  for (const auto& line : lines) {
    auto s = parse_ais_sentence(line);
    // A line that does not parse is passed over without failing the test.
    if (!s) continue;
    // Each payload is copied into its own string before the next add changes the map.
    if (auto payload = map.add(*s, t)) out.emplace_back(*payload);
  }
  return out;
}

TEST(FragmentMap, OneSentenceMessageIsUsedAtOnceWithoutTouchingTheMap) {
  FragmentMap map;
  EXPECT_EQ(feed(map, {"!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C"}),
            std::vector<std::string>{"177KQJ5000G?tO`K>RA1wUbN0TKH"});
  // A count of 1 needs no partner, so no group may be left behind.
  EXPECT_EQ(map.size(), 0u);
}

// One sequence of lines, the payloads expected in order of completion, and the number of groups
// still waiting after the last line.
struct JoinCase {
  const char* why;
  std::vector<std::string> lines;
  std::vector<std::string> payloads;
  std::size_t pending;
};

// Groups are told apart by sequence id and by channel. In the last case part 1 waits on channel A
// while part 2 arrives on B: nothing joins, and the A group is the one still pending.
TEST(FragmentMap, JoinsOnlyInOrder) {
  const std::string p1 = kPart1, p2 = kPart2;
  const std::string q1 = with_sequence(p1, '2'), q2 = with_sequence(p2, '2');
  const JoinCase cases[] = {
      {"in order", {p1, p2}, {kWhole}, 0},
      {"first alone", {p1}, {}, 1},
      // The second part finds no group, then the first waits for a second
      // part that never comes.
      {"out of order", {p2, p1}, {}, 1},
      {"another message completes while the first waits", {p1, q1, q2}, {kWhole}, 1},
      {"repeated first part restarts the group", {p1, p1, p2}, {kWhole}, 0},
      {"second part twice: the duplicate finds no group", {p1, p2, p2}, {kWhole}, 0},
      {"different sequence ids fill different groups", {p1, q1, p2, q2}, {kWhole, kWhole}, 0},
      {"interleaved with another channel", {p1, on_channel_b(p1), p2, on_channel_b(p2)}, {kWhole, kWhole}, 0},
      {"second part only on the other channel", {p1, on_channel_b(p2)}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh map for each case, so that pending counts only the groups of that case.
    FragmentMap map;
    EXPECT_EQ(feed(map, c.lines), c.payloads);
    EXPECT_EQ(map.size(), c.pending);
  }
}

// A part that does not fit removes the whole group instead of being ignored. In the mismatch case,
// 2 of 2 reaches a group of 3; had the group survived, the later parts 2 and 3 would have
// completed it as 111222333.
TEST(FragmentMap, DropsAGroupOnAGapOrACountMismatch) {
  struct Case {
    const char* why;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"gap: 1 then 3 of 3",
       {wrap_sentence("!AIVDM,3,1,7,A,111,0"), wrap_sentence("!AIVDM,3,3,7,A,333,0"),
        wrap_sentence("!AIVDM,3,2,7,A,222,0")}},
      {"count mismatch",
       {wrap_sentence("!AIVDM,3,1,7,A,111,0"), wrap_sentence("!AIVDM,2,2,7,A,222,0"),
        wrap_sentence("!AIVDM,3,2,7,A,222,0"), wrap_sentence("!AIVDM,3,3,7,A,333,0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FragmentMap map;
    EXPECT_TRUE(feed(map, c.lines).empty());
    EXPECT_EQ(map.size(), 0u);
  }
  // The counterpart: the same first part followed by fitting parts does join, so the empty results
  // above come from the gap and the mismatch.
  FragmentMap map;
  EXPECT_EQ(feed(map, {wrap_sentence("!AIVDM,3,1,7,A,111,0"), wrap_sentence("!AIVDM,3,2,7,A,222,0"),
                       wrap_sentence("!AIVDM,3,3,7,A,333,0")}),
            std::vector<std::string>{"111222333"});
}

// An empty id is a usable key: both parts have nothing between the commas and still meet.
TEST(FragmentMap, EmptySequenceIdsShareOneGroup) {
  FragmentMap map;
  EXPECT_EQ(feed(map, {wrap_sentence("!AIVDM,2,1,,A,aa,0"), wrap_sentence("!AIVDM,2,2,,A,bb,0")}),
            std::vector<std::string>{"aabb"});
}

TEST(FragmentMap, LongestFragmentCountCompletes) {
  std::vector<std::string> lines;
  // 255 is the largest value of an 8-bit count. Each part carries a single 0, so the joined length
  // equals the number of parts, and only the last part yields a payload.
  for (int n = 1; n <= 255; ++n) lines.push_back(wrap_sentence("!AIVDM,255," + std::to_string(n) + ",1,A,0,0"));
  FragmentMap map;
  auto out = feed(map, lines);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], std::string(255, '0'));
  EXPECT_EQ(map.size(), 0u);
}

TEST(FragmentMap, GroupsOlderThanTenSecondsAreDiscarded) {
  auto s1 = parse_ais_sentence(kPart1);
  auto s2 = parse_ais_sentence(kPart2);
  ASSERT_TRUE(s1 && s2);
  const Clock::time_point t0{};
  {
    FragmentMap map;
    EXPECT_FALSE(map.add(*s1, t0));
    // Exactly ten seconds is still within the limit; the next block shows that one millisecond
    // more is not.
    auto joined = map.add(*s2, t0 + 10s);
    ASSERT_TRUE(joined);
    EXPECT_EQ(*joined, kWhole);
  }
  {
    FragmentMap map;
    EXPECT_FALSE(map.add(*s1, t0));
    // The late second part finds its group gone and does not open one of its own, hence size 0.
    EXPECT_FALSE(map.add(*s2, t0 + 10s + 1ms));
    EXPECT_EQ(map.size(), 0u);
  }
  {
    // Any multi-sentence arrival sweeps the stale groups.
    FragmentMap map;
    EXPECT_FALSE(map.add(*s1, t0));
    const std::string other_line = with_sequence(kPart1, '5');
    auto other = parse_ais_sentence(other_line);
    EXPECT_FALSE(map.add(*other, t0 + 11s));
    // One group is left: the new one with id 5. Without the sweep, the group from t0 would make it
    // two.
    EXPECT_EQ(map.size(), 1u);
  }
}

TEST(FragmentMap, EvictsTheOldestGroupWhenFull) {
  FragmentMap map;
  const Clock::time_point t0{};
  std::vector<std::string> firsts;
  // The loop runs to kMaxGroups inclusive, which opens one group more than fits. Each is 1 ms
  // younger than the one before, so the oldest is known; for i = 3 the line carries id 3 and
  // payload p3.
  for (std::size_t i = 0; i <= FragmentMap::kMaxGroups; ++i) {
    auto line = wrap_sentence("!AIVDM,2,1," + std::to_string(i) + ",A,p" + std::to_string(i) + ",0");
    auto s = parse_ais_sentence(line);
    ASSERT_TRUE(s);
    EXPECT_FALSE(map.add(*s, t0 + std::chrono::milliseconds(i)));
  }
  EXPECT_EQ(map.size(), FragmentMap::kMaxGroups);
  // Group 0 was the oldest and is gone; group 1 still completes.
  const std::string line0 = wrap_sentence("!AIVDM,2,2,0,A,q,0");
  const std::string line1 = wrap_sentence("!AIVDM,2,2,1,A,q,0");
  auto s0 = parse_ais_sentence(line0);
  auto s1 = parse_ais_sentence(line1);
  // At one second group 0 would be well within the ten-second limit, so its absence is due to
  // eviction and not to age.
  EXPECT_FALSE(map.add(*s0, t0 + 1s));
  auto joined = map.add(*s1, t0 + 1s);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined, "p1q");
}

TEST(FragmentMap, JoinedPayloadIsBounded) {
  FragmentMap map;
  const Clock::time_point t0{};
  std::string big(900, '0');
  std::vector<std::string> lines;
  // Three parts of 900 characters would join to 2700. The message is neither returned nor left
  // waiting.
  for (int n = 1; n <= 3; ++n) lines.push_back(wrap_sentence("!AIVDM,3," + std::to_string(n) + ",1,A," + big + ",0"));
  EXPECT_TRUE(feed(map, lines, t0).empty());
  EXPECT_EQ(map.size(), 0u);
}

// A hostile source: a million lines of count 0, random counts, numbers and
// sequence ids on random channels, from a fixed seed.
TEST(FragmentMap, StaysBoundedUnderAdversarialLines) {
  FragmentMap map;
  // The output of mt19937 is fixed by the standard, so each run sees the same lines.
  std::mt19937 rng(20261216);
  const Clock::time_point t0{};
  std::size_t largest = 0;
  for (int i = 0; i < 1'000'000; ++i) {
    std::string seq = std::to_string(rng() % 100'000'000);
    // Every third line has count 0; the others draw a count from 0 to 9, and the part number is
    // drawn apart from it, so it can exceed the count.
    unsigned count = i % 3 == 0 ? 0 : rng() % 10;
    unsigned number = rng() % 10;
    std::string line = "!AIVDM," + std::to_string(count) + "," + std::to_string(number) + "," + seq +
                       "," + (rng() % 2 ? "A" : "B") + ",13HOFg001OwbecLKaR3Kf9H00000,0";
    const std::string wrapped = wrap_sentence(line);
    auto s = parse_ais_sentence(wrapped);
    // Time moves by 1 ms per line, so groups also age out.
    if (s) (void)map.add(*s, t0 + std::chrono::milliseconds(i));
    // Measured after each line, because the size at the end would hide an earlier peak.
    largest = std::max(largest, map.size());
  }
  EXPECT_LE(largest, FragmentMap::kMaxGroups);
  // Shows that groups were really opened, so the upper bound was not met by an empty map.
  EXPECT_GT(largest, 0u);
}

// The 71 joined characters hold 426 bits: the 424 of a type 5 message plus the 2 fill bits
// announced in the last field of kPart2.
TEST(FragmentMap, CompletedTwoPartType5Decodes) {
  FragmentMap map;
  auto out = feed(map, {kPart1, kPart2});
  ASSERT_EQ(out.size(), 1u);
  auto m = decode_ais_payload(out[0]);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->kind, AisKind::static_voyage_data);
  EXPECT_EQ(m->mmsi, 351759000u);
  EXPECT_EQ(m->name, "EVER DIADEM");
}

}  // namespace
}  // namespace brelmor::nmea
