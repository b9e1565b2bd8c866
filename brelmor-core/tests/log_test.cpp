/*
 * Checks which log events pass the filter and how a log line is laid out, coloured and escaped.
 * Tests that depend on environment variables start a separate probe program through run_probe and
 * examine what it prints, so this process's own environment stays unchanged. The others call
 * Filter and format_line directly, with a fixed or absent time that makes the whole line
 * predictable.
 */
#include "brelmor/core/log.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace brelmor::log {
namespace {

// Runs the log probe with the given variables set (nullopt: unset) and
// returns its standard output.
std::string run_probe(const std::map<std::string, std::optional<std::string>>& vars, const char* arg = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    std::string key = kv.substr(0, kv.find('='));
    // Variables named in vars are left out here, whether they are to be set or unset; those with a
    // value are added below, so none appears twice.
    if (vars.count(key) == 0) env.push_back(kv);
  }
  for (const auto& [k, v] : vars)
    if (v) env.push_back(k + "=" + *v);
  std::vector<char*> envp;
  // Pointers are taken once env is complete, because a later push_back could move the strings and
  // leave them dangling.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string probe = std::string(BRELMOR_BINARY_DIR) + "/tools/log_probe";
  std::vector<char*> argv{probe.data()};
  std::string a = arg ? arg : "";
  if (arg) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, probe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The parent must close its own write end before reading, or read would wait for ever instead of
  // seeing the end of the output.
  close(fds[1]);
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // block on its write and never exit.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return out;
}

std::vector<std::string> messages(const std::string& out) {
  // The message is what follows "<target>: ".
  std::vector<std::string> result;
  std::istringstream in(out);
  std::string line;
  // Matches the time, the level, an optional span and a brelmor target, then captures the two
  // words of the event: "INFO brelmor::probe: info event port=8080" gives "info event". Lines of
  // another form are skipped, and colour codes don't fit the pattern, so callers set NO_COLOR.
  std::regex re(R"(^\S+ +[A-Z]+ (?:\S+: )?brelmor::\w+: (\w+ event))");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, re)) result.push_back(m[1]);
  }
  return result;
}

using Vars = std::map<std::string, std::optional<std::string>>;

TEST(LogFilterTest, EnvironmentValuesGiveTheDocumentedFilters) {
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> info_up{"info event", "warn event", "error event"};
  // Unset and unparsable values both fall back to info and above, while an empty value or bare
  // commas let nothing through. In the row with error and probe=debug, the warn event is missing
  // because it comes from brelmor::other, which gets the general error level.
  const std::vector<Case> cases{
      {std::nullopt, info_up},
      {"debug", {"debug event", "info event", "warn event", "error event"}},
      {"trace", {"trace event", "debug event", "info event", "warn event", "error event"}},
      {"warn", {"warn event", "error event"}},
      // One bad directive discards the good one beside it.
      {"brelmor::probe=trace,brelmor::other=loud", info_up},
      {"=debug", info_up},
      {"\xff\xfe", info_up},
      {"", {}},
      {",,", {}},
      {"error,brelmor::probe=debug", {"debug event", "info event", "error event"}},
      {"brelmor=off", {}},
  };
  for (const auto& c : cases) {
    auto out = run_probe(Vars{{"BRELMOR_LOG", c.value}, {"NO_COLOR", "1"}});
    EXPECT_EQ(messages(out), c.expected) << "BRELMOR_LOG=" << c.value.value_or("<unset>");
    // messages() skips lines it doesn't recognise, so silence has to be checked on the raw output.
    if (c.expected.empty()) {
      EXPECT_EQ(out, "");
    }
  }
}

TEST(LogFilterTest, ParseAndMaxLevel) {
  // A directive covers its target and whatever follows it after "::", so sync::session is enabled
  // but syncx is not. The store target falls back to the general warn. max_level gives the most
  // verbose level of the directives, here debug, and nullopt when nothing can pass.
  auto f = Filter::parse("warn,brelmor::sync=debug");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->enabled(Level::debug, "brelmor::sync"));
  EXPECT_TRUE(f->enabled(Level::debug, "brelmor::sync::session"));
  EXPECT_FALSE(f->enabled(Level::debug, "brelmor::syncx"));
  EXPECT_FALSE(f->enabled(Level::info, "brelmor::store"));
  EXPECT_EQ(f->max_level(), Level::debug);
  EXPECT_EQ(Filter().max_level(), Level::info);
  EXPECT_EQ(Filter::parse("")->max_level(), std::nullopt);
  EXPECT_FALSE(Filter::parse("a=b=c"));
}

TEST(LogLineTest, PlainLayout) {
  auto out = run_probe(Vars{{"BRELMOR_LOG", std::nullopt}, {"NO_COLOR", "1"}});
  std::istringstream in(out);
  std::string l1, l2, l3;
  std::getline(in, l1);
  std::getline(in, l2);
  std::getline(in, l3);
  // The level is right-aligned to five characters, hence two spaces before INFO and WARN but one
  // before ERROR.
  EXPECT_TRUE(std::regex_match(l1, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO brelmor::probe: info event port=8080)")))
      << l1;
  EXPECT_TRUE(std::regex_match(l2, std::regex(R"(\S+Z  WARN brelmor::other: warn event)"))) << l2;
  EXPECT_TRUE(std::regex_match(l3, std::regex(R"(\S+Z ERROR session\{id=7\}: brelmor::probe: error event)"))) << l3;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(LogLineTest, ColourUnlessNoColourIsNonEmpty) {
  // Output goes to a pipe here, not a terminal: colour still follows NO_COLOR alone.
  EXPECT_NE(run_probe(Vars{{"NO_COLOR", std::nullopt}}).find("\x1b["), std::string::npos);
  EXPECT_NE(run_probe(Vars{{"NO_COLOR", ""}}).find("\x1b["), std::string::npos);
  EXPECT_EQ(run_probe(Vars{{"NO_COLOR", "1"}}).find("\x1b["), std::string::npos);
}

TEST(LogLineTest, FormatFixedTime) {
  // The time is in microseconds since 1970: 1772352309 seconds and 250 microseconds, which gives
  // .000250.
  std::string line = format_line(Level::info, "brelmor::t", "bonjour", {{"a", "1"}}, {}, 1772352309000250LL, false);
  EXPECT_EQ(line, "2026-03-01T08:05:09.000250Z  INFO brelmor::t: bonjour a=1\n");
  EXPECT_EQ(format_line(Level::trace, "t", "m", {}, {"outer", "inner{k=v}"}, std::nullopt, false),
            "<unknown time> TRACE outer:inner{k=v}: t: m\n");
}

TEST(LogLineTest, OutsideTextStaysOnOneLineAndCannotForgeAnEscape) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::string written;
  };
  // The suffix s keeps the text after the NUL. The NEL literal is split because the c of "csi"
  // would otherwise be read as another hex digit of the escape.
  const std::vector<Case> cases{
      {"Liaison établie", "Liaison établie"},
      {"a\nb", "a\\nb"},
      {"x\n2026-03-01T08:05:09.000250Z ERROR brelmor::faux: piège",
       "x\\n2026-03-01T08:05:09.000250Z ERROR brelmor::faux: piège"},
      {"cr\rlf\r\n", "cr\\rlf\\r\\n"},
      {"tab\there", "tab\\there"},
      {"nul\0bell\aesc\x1b[31mdel\x7f"s, "nul\\x00bell\\x07esc\\x1b[31mdel\\x7f"},
      // C1 controls written as UTF-8; NEL ends a line for some readers.
      {"nel\xC2\x85" "csi\xC2\x9b", "nel\\u0085csi\\u009b"},
      // Text that already looks escaped keeps its meaning: the backslash is doubled.
      {"deja\\nechappe \\x41", "deja\\\\nechappe \\\\x41"},
      {"C:\\chemin", "C:\\\\chemin"},
      // Characters beyond the controls, and bytes that are not UTF-8, go through.
      {"nbsp\xC2\xA0€ 🚢", "nbsp\xC2\xA0€ 🚢"},
      {"octet \xFF seul \xC2", "octet \xFF seul \xC2"},
  };
  for (const auto& c : cases) {
    const std::string line = format_line(Level::warn, "brelmor::t", c.text, {}, {}, 1772352309000250LL, false);
    EXPECT_EQ(line, "2026-03-01T08:05:09.000250Z  WARN brelmor::t: " + c.written + "\n") << c.written;
    // The one newline allowed is the one that ends the line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.written;
    // A field value and a span's field value are written the same way.
    EXPECT_EQ(format_line(Level::info, "t", "m", {{"v", c.text}}, {"s{k=" + c.text + "}"}, std::nullopt, false),
              "<unknown time>  INFO s{k=" + c.written + "}: t: m v=" + c.written + "\n")
        << c.written;
  }
  // The colours of the line itself are still written.
  EXPECT_NE(format_line(Level::error, "t", "a\nb", {}, {}, std::nullopt, true).find("\x1b[31mERROR"),
            std::string::npos);
}

TEST(LogLineTest, ThreadsNeverInterleave) {
  auto out = run_probe(Vars{{"NO_COLOR", "1"}, {"BRELMOR_LOG", std::nullopt}}, "threads");
  std::istringstream in(out);
  std::string line;
  size_t count = 0;
  std::regex re(R"(\S+Z  INFO probe: (a{300}|b{300}|c{300}|d{300}|e{300}|f{300}|g{300}|h{300}) n=\d+)");
  while (std::getline(in, line)) {
    // A line broken into by another thread would mix letters or have the wrong length and fail to
    // match; a lost line shows in the count below.
    ASSERT_TRUE(std::regex_match(line, re)) << line.substr(0, 120);
    ++count;
  }
  EXPECT_EQ(count, 16000u);
}

}  // namespace
}  // namespace brelmor::log
