/*
 * Checks how raw bytes become lines, for streams that arrive in arbitrary pieces and for datagrams
 * that arrive whole. The stream splitter keeps an unfinished line between reads, so split() feeds
 * a chunk, takes lines until more input is needed, and calls finish() once at the end. Table cases
 * cover line ends; separate tests cover bytes that are not UTF-8 and lines beyond the length
 * bound.
 */
#include "brelmor/client/acquisition/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brelmor::client::acquisition {
namespace {

struct Split {
  std::vector<std::string> lines;
  bool invalid = false;
};

// Feeds `chunks` one after another and then ends the stream.
Split split(const std::vector<std::string>& chunks) {
  LineSplitter s;
  Split out;
  std::string line;
  for (const auto& c : chunks) {
    s.feed(c);
    // One chunk may complete several lines or none, so next() is asked until it wants more input
    // before the following chunk is fed.
    for (;;) {
      auto st = s.next(line);
      if (st == LineSplitter::Status::need_more) break;
      if (st == LineSplitter::Status::invalid_utf8) {
        // The stream counts as broken here: the lines found so far are kept, and neither the rest
        // of the chunk nor finish() is looked at.
        out.invalid = true;
        return out;
      }
      out.lines.push_back(line);
    }
  }
  // Hands out a last line that had no line feed. After input that ended with one there is nothing
  // left, and neither branch below applies.
  auto st = s.finish(line);
  if (st == LineSplitter::Status::invalid_utf8) out.invalid = true;
  if (st == LineSplitter::Status::line) out.lines.push_back(line);
  return out;
}

TEST(LineSplitter, CutsStreamsAtLineFeeds) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // In the split case the carriage return ends one read and its line feed starts the next, so it
  // can only be removed once the line is complete. Blank lines are passed on here, unlike with
  // datagrams.
  const Case cases[] = {
      {"crlf removed", {"$A*00\r\n$B*00\r\n"}, {"$A*00", "$B*00"}},
      {"only one carriage return removed", {"$A\r\r\n"}, {"$A\r"}},
      {"last line without line feed", {"$A\n$B"}, {"$A", "$B"}},
      {"line split across reads", {"$A,1", "23\r", "\n$B\n"}, {"$A,123", "$B"}},
      {"empty lines kept for the caller", {"\n\r\n  \n"}, {"", "", "  "}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    auto got = split(c.chunks);
    EXPECT_FALSE(got.invalid) << c.name;
    EXPECT_EQ(got.lines, c.lines) << c.name;
  }
}

TEST(LineSplitter, ReportsALineThatIsNotUtf8AfterTheGoodOnes) {
  auto got = split({"$A\n$B\xFF\n$C\n"});
  EXPECT_TRUE(got.invalid);
  EXPECT_EQ(got.lines, std::vector<std::string>{"$A"});
  // C3 opens a two-byte character whose second byte never comes, which only finish() can tell from
  // one still on its way.
  auto last = split({"$A\n\xC3"});
  EXPECT_TRUE(last.invalid);
}

TEST(LineSplitter, SkipsALineLongerThanTheBoundAndGoesOn) {
  std::string huge(kMaxStreamLineBytes + 10, 'x');
  // In one piece, and spread over many reads.
  EXPECT_EQ(split({"$A\n" + huge + "\n$B\n"}).lines, (std::vector<std::string>{"$A", "$B"}));
  std::vector<std::string> chunks{"$A\n"};
  // No single read passes the bound here, so the splitter has to add up the length over many
  // feeds.
  for (std::size_t i = 0; i < huge.size(); i += kStreamReadBufferBytes)
    chunks.push_back(huge.substr(i, kStreamReadBufferBytes));
  chunks.push_back("\n$B\n");
  EXPECT_EQ(split(chunks).lines, (std::vector<std::string>{"$A", "$B"}));
  // A long line at the very end is dropped too.
  EXPECT_EQ(split({"$A\n", huge}).lines, std::vector<std::string>{"$A"});
}

TEST(DatagramLines, SplitsTrimsAndSkipsBlanks) {
  struct Case {
    std::string in;
    std::vector<std::string> lines;
  };
  // Blanks are trimmed on both sides and both carriage returns after `$B` go, where the stream
  // splitter takes off just one.
  const Case cases[] = {
      {"$A\r\n$B\r\n$C", {"$A", "$B", "$C"}},
      {"  $A  \n\t$B\r\r\n", {"$A", "$B"}},
      {" \r\n \n\n\t", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for_each_datagram_line(c.in, [&](std::string_view l) {
      got.emplace_back(l);
      return true;
    });
    EXPECT_EQ(got, c.lines) << c.in;
  }
}

}  // namespace
}  // namespace brelmor::client::acquisition
