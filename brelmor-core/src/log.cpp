/*
 * Writes log lines to standard output or to a configured sink, keeping only the events that a
 * directive filter lets through. The configuration sits behind one atomic pointer: first use
 * builds it from the environment, and `install` replaces it. `emit` checks the filter, reads the
 * clock, has `format_line` build one line with the current thread's open spans, then passes it on.
 * Spans live on a per-thread stack, pushed by the constructor and popped by the destructor.
 */
#include "brelmor/core/log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "brelmor/core/utf8.h"

namespace brelmor::log {
namespace {

// An empty result has two meanings, told apart by `off`: "off" sets the flag, an unknown word
// leaves it false. Folding is ASCII arithmetic, so "WARN" reads as warn whatever the locale.
std::optional<Level> parse_level(std::string_view s, bool& off) {
  off = false;
  std::string lower;
  for (char c : s) lower += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  if (lower == "trace") return Level::trace;
  if (lower == "debug") return Level::debug;
  if (lower == "info") return Level::info;
  if (lower == "warn") return Level::warn;
  if (lower == "error") return Level::error;
  if (lower == "off") off = true;
  return std::nullopt;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// The result is a view into the caller's text; `parse` copies the targets it keeps.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Once published through `g_state` a state is neither changed nor freed, so a reference to its
// config outlives a later `install`.
struct State {
  Config config;
};

std::mutex g_install_mutex;
std::atomic<State*> g_state{nullptr};

State& state() {
  State* s = g_state.load(std::memory_order_acquire);
  if (s) return *s;
  std::lock_guard<std::mutex> lock(g_install_mutex);
  // The second load, under the lock, keeps two threads that both saw null from building two
  // states, or from overwriting a config just installed. The mutex is not recursive, so
  // `config_from_env` must not log: it would come back here and wait on its own lock.
  s = g_state.load(std::memory_order_acquire);
  if (!s) {
    s = new State{config_from_env()};
    g_state.store(s, std::memory_order_release);
  }
  return *s;
}

thread_local std::vector<std::string> t_spans;

// The stream lock covers both write and flush, so lines from several threads do not mix, and the
// `_unlocked` calls depend on it. A failure is reported on stderr and the caller is not told.
void write_stdout(std::string_view line) {
  flockfile(stdout);
  size_t n = fwrite_unlocked(line.data(), 1, line.size(), stdout);
  bool ok = n == line.size() && fflush_unlocked(stdout) == 0;
  funlockfile(stdout);
  if (!ok) {
    std::string msg = "brelmor: ligne de journal perdue : ";
    msg += std::strerror(errno ? errno : EIO);
    msg += '\n';
    fwrite(msg.data(), 1, msg.size(), stderr);
  }
}

// Names are padded to five characters so that the text after them lines up.
const char* level_text(Level l) {
  switch (l) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return " INFO";
    case Level::warn: return " WARN";
    case Level::error: return "ERROR";
  }
  return "?????";
}

const char* level_colour(Level l) {
  switch (l) {
    case Level::trace: return "\x1b[35m";
    case Level::debug: return "\x1b[34m";
    case Level::info: return "\x1b[32m";
    case Level::warn: return "\x1b[33m";
    case Level::error: return "\x1b[31m";
  }
  return "";
}

// Appends `text` so that it cannot end or forge a line, nor drive a
// terminal: control characters (C0, DEL and the C1 range written as UTF-8)
// become escapes, and a backslash is doubled so that an escape cannot be
// faked by the text itself. Everything else, invalid UTF-8 included, goes
// through as it is.
void append_one_line(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      // High half of the byte, then the low half: ESC, 0x1B, comes out as \x1b.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        out += "\\u00";
        out += hex[next >> 4];
        out += hex[next & 0xF];
        ++i;
        continue;
      }
    }
    out += static_cast<char>(c);
  }
}

constexpr const char* kDim = "\x1b[2m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReset = "\x1b[0m";

}  // namespace

Filter::Filter() { directives_.push_back({"", Level::info}); }

// One bad piece rejects the whole text. A piece without `=` is tried as a level, then as a target,
// which gets trace: "warn,net=debug,db" gives warn as fallback, debug for net and trace for db.
// Empty pieces are skipped, so an empty text yields a filter without directives, which lets
// nothing through.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  // Drops the constructor's info directive, which would otherwise remain the fallback for a text
  // naming only targets.
  f.directives_.clear();
  while (true) {
    size_t comma = text.find(',');
    std::string_view piece = trim(text.substr(0, comma));
    if (!piece.empty()) {
      bool off = false;
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos) {
        if (auto lvl = parse_level(piece, off); lvl || off) {
          f.directives_.push_back({"", lvl});
        } else if (valid_target(piece)) {
          f.directives_.push_back({std::string(piece), Level::trace});
        } else {
          return std::nullopt;
        }
      } else {
        std::string_view target = trim(piece.substr(0, eq));
        std::string_view level = trim(piece.substr(eq + 1));
        auto lvl = parse_level(level, off);
        if (!valid_target(target) || (!lvl && !off)) return std::nullopt;
        f.directives_.push_back({std::string(target), lvl});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return f;
}

// Unset, badly encoded or unparsable values fall back to info; a variable set to an empty string
// does not, as it parses.
Filter Filter::from_env_value(const char* value) {
  if (value == nullptr) return Filter();
  std::string_view v(value);
  if (!is_valid_utf8(v)) return Filter();
  auto parsed = parse(v);
  return parsed ? *parsed : Filter();
}

bool Filter::enabled(Level level, std::string_view target) const {
  // The most specific directive wins: the longest target that is the event's
  // target or one of its parents; a directive without target is the fallback.
  const Directive* best = nullptr;
  size_t best_len = 0;
  for (const auto& d : directives_) {
    if (d.target.empty()) {
      // The last fallback wins, but only while no named target has matched.
      if (!best || best_len == 0) best = &d;
      continue;
    }
    // The prefix must end at a `::`, so "net" covers "net::tcp" but not "network", where the next
    // two characters are "wo".
    bool matches = target == d.target ||
                   (target.size() > d.target.size() && target.substr(0, d.target.size()) == d.target &&
                    target.substr(d.target.size(), 2) == "::");
    // `>=` lets a later directive for the same target win: "net=warn,net=debug" ends at debug.
    if (matches && d.target.size() >= best_len) {
      best = &d;
      best_len = d.target.size();
    }
  }
  // No match and an explicit off both refuse the event. The comparison below needs `Level` to
  // count upwards from trace to error.
  if (!best || !best->level) return false;
  return static_cast<int>(level) >= static_cast<int>(*best->level);
}

// Lowest level that some directive admits, or empty when none has a level: "info,net=debug" gives
// debug. It is only a bound, since `enabled` may still refuse that level for a given target.
std::optional<Level> Filter::max_level() const {
  std::optional<Level> most;
  for (const auto& d : directives_) {
    if (d.level && (!most || static_cast<int>(*d.level) < static_cast<int>(*most))) most = d.level;
  }
  return most;
}

Config config_from_env() {
  Config c;
  c.filter = Filter::from_env_value(std::getenv(kFilterVariable));
  // A non-empty value turns colour off, "0" included.
  const char* nc = std::getenv("NO_COLOR");
  c.colour = !(nc != nullptr && nc[0] != '\0' && is_valid_utf8(nc));
  return c;
}

void install(Config config) {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  // The old state is leaked on purpose: another thread may still be reading it.
  g_state.store(new State{std::move(config)}, std::memory_order_release);
}

bool enabled(Level level, std::string_view target) { return state().config.filter.enabled(level, target); }

// Depends on its arguments alone. Without colour a line reads `<time>  INFO load{id=3}: net: ready
// n=2`. Spans, target, message and fields go through `append_one_line`, which leaves the final
// newline as the only raw one.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        const std::vector<Field>& fields, const std::vector<std::string>& spans,
                        std::optional<long long> now_us, bool colour) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  char ts[64];
  if (now_us) {
    long long secs = *now_us / 1000000;
    long long micros = *now_us % 1000000;
    // Division truncates towards zero, so times before the epoch borrow a second: -1 splits into 0
    // and -1, corrected to second -1 and 999999 microseconds.
    if (micros < 0) { micros += 1000000; --secs; }
    time_t t = static_cast<time_t>(secs);
    struct tm tm;
    if (gmtime_r(&t, &tm)) {
      std::snprintf(ts, sizeof ts, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                    tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    } else {
      std::snprintf(ts, sizeof ts, "<unknown time>");
    }
  } else {
    std::snprintf(ts, sizeof ts, "<unknown time>");
  }
  if (colour) line += kDim;
  line += ts;
  if (colour) line += kReset;
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_text(level);
  if (colour) line += kReset;
  line += ' ';
  if (!spans.empty()) {
    for (const auto& s : spans) {
      // A span is stored as "name" or "name{fields}".
      size_t brace = s.find('{');
      if (colour) line += kBold;
      append_one_line(line, std::string_view(s).substr(0, brace));
      if (colour) line += kReset;
      if (brace != std::string::npos) append_one_line(line, std::string_view(s).substr(brace));
      if (colour) line += kDim;
      line += ':';
      if (colour) line += kReset;
    }
    line += ' ';
  }
  if (colour) line += kDim;
  append_one_line(line, target);
  line += ':';
  if (colour) line += kReset;
  line += ' ';
  append_one_line(line, message);
  for (const auto& f : fields) {
    line += ' ';
    append_one_line(line, f.name);
    line += '=';
    append_one_line(line, f.value);
  }
  line += '\n';
  return line;
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  const Config& c = state().config;
  // Tested before the clock is read and the line built, so a refused event costs little.
  if (!c.filter.enabled(level, target)) return;
  std::optional<long long> now;
  struct timespec tsp;
  // Microseconds since the epoch: 5 s and 1234567 ns give 5001234. If the clock fails, `now` stays
  // empty and the line says so.
  if (clock_gettime(CLOCK_REALTIME, &tsp) == 0) now = static_cast<long long>(tsp.tv_sec) * 1000000 + tsp.tv_nsec / 1000;
  std::string line = format_line(level, target, message, std::vector<Field>(fields), t_spans, now, c.colour);
  if (c.sink)
    c.sink(line);
  else
    write_stdout(line);
}

// Fields are flattened at once, as in "load{id=3 kind=x}", so nothing refers to the caller's
// arguments later. Escaping is left to `format_line`.
Span::Span(std::string_view name, std::initializer_list<Field> fields) {
  std::string s(name);
  if (fields.size() > 0) {
    s += '{';
    bool first = true;
    for (const auto& f : fields) {
      if (!first) s += ' ';
      first = false;
      s += f.name;
      s += '=';
      s += f.value;
    }
    s += '}';
  }
  t_spans.push_back(std::move(s));
}

// Pops by position, not identity: spans must end on their own thread in reverse order of opening,
// or another span's entry is removed.
Span::~Span() { t_spans.pop_back(); }

}  // namespace brelmor::log
