// The process-wide logger: one text line per event on standard output.
//
// A line reads "<UTC time with microseconds> <LEVEL> [spans ]<target>: <message>
// [name=value ...]". The filter comes from the BRELMOR_LOG environment
// variable ("info" when unset, not UTF-8, or holding a bad directive; empty
// means nothing is logged); NO_COLOR set to a non-empty value turns the ANSI
// colours off. Every line is formatted first and written in one piece, so
// lines of different threads never interleave.
//
// One event is one line, whatever its texts hold: in the spans, target,
// message and fields, a line feed is written "\n", a carriage return "\r",
// a tab "\t", any other control character "\xNN" (or "\u00NN" for the C1
// range), and a backslash "\\". Other characters, and bytes that are not
// UTF-8, are written as they are.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brelmor::log {

enum class Level { trace = 0, debug = 1, info = 2, warn = 3, error = 4 };

// The name of the environment variable that holds the filter directives.
inline constexpr const char* kFilterVariable = "BRELMOR_LOG";

struct Field {
  std::string name;
  std::string value;
};

// One directive: a level for every target (target empty) or for a target and
// the targets below it ("brelmor::sync" covers "brelmor::sync::session").
// `level` absent means "off".
struct Directive {
  std::string target;
  std::optional<Level> level;
};

class Filter {
 public:
  // The "info" filter.
  Filter();
  // Parses comma-separated directives: "info", "debug", "off",
  // "target=level", or a bare target (every level). Empty pieces are skipped;
  // an empty text yields a filter that lets nothing through. Any piece that
  // does not parse makes the whole text invalid (nullopt).
  static std::optional<Filter> parse(std::string_view text);
  // The filter the environment variable asks for, with the fallbacks above.
  static Filter from_env_value(const char* value);

  bool enabled(Level level, std::string_view target) const;
  // The most verbose level this filter can let through, or nullopt when it
  // lets nothing through.
  std::optional<Level> max_level() const;

 private:
  std::vector<Directive> directives_;
};

// Where lines go. The default writes to standard output under the stdio lock.
using Sink = void (*)(std::string_view line);

struct Config {
  Filter filter;
  bool colour = true;
  Sink sink = nullptr;  // nullptr: standard output
};

// The configuration BRELMOR_LOG and NO_COLOR ask for.
Config config_from_env();

// Installs the process-wide configuration. Until then the logger behaves as
// config_from_env() says, taken on first use.
void install(Config config);

bool enabled(Level level, std::string_view target);
void emit(Level level, std::string_view target, std::string_view message,
          std::initializer_list<Field> fields = {});

// Formats one line (with its final line feed); `now_us` is microseconds since
// the epoch, or nullopt when the clock could not be read.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        const std::vector<Field>& fields, const std::vector<std::string>& spans,
                        std::optional<long long> now_us, bool colour);

// A span: while it lives, the events of this thread are prefixed with it.
class Span {
 public:
  explicit Span(std::string_view name, std::initializer_list<Field> fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> f = {}) {
  if (enabled(Level::trace, target)) emit(Level::trace, target, message, f);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> f = {}) {
  if (enabled(Level::debug, target)) emit(Level::debug, target, message, f);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> f = {}) {
  if (enabled(Level::info, target)) emit(Level::info, target, message, f);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> f = {}) {
  if (enabled(Level::warn, target)) emit(Level::warn, target, message, f);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> f = {}) {
  if (enabled(Level::error, target)) emit(Level::error, target, message, f);
}

}  // namespace brelmor::log
