#include "brelmor/client/sync/hide_token.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "brelmor/client/http/path.h"
#include "brelmor/core/json/error.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::client::sync {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The part of a text that one occurrence of a form covers.
struct Span {
  size_t begin;
  size_t end;
};

// The spans of every form, in the order of their starts. A form's
// occurrences come in order: those that overlap are joined as they come, and
// the form's spans are merged with the others' once it is done.
class Spans {
 public:
  void begin_form() { from_ = spans_.size(); }
  void add(size_t begin, size_t end) {
    if (spans_.size() > from_ && begin < spans_.back().end)
      spans_.back().end = std::max(spans_.back().end, end);
    else
      spans_.push_back({begin, end});
  }
  void end_form() {
    std::inplace_merge(spans_.begin(), spans_.begin() + static_cast<ptrdiff_t>(from_), spans_.end(),
                       [](const Span& a, const Span& b) { return a.begin < b.begin; });
  }
  const std::vector<Span>& all() const { return spans_; }

 private:
  std::vector<Span> spans_;
  size_t from_ = 0;
};

// A searched text with, made at the first need (many texts never hold its
// first character), for each k the length of the longest proper prefix of
// its first k characters that is also their suffix: where a partial match
// carries on after a mismatch. Kept for every search of the same needle.
class Needle {
 public:
  explicit Needle(std::string_view text) : text_(text) {}
  std::string_view text() const { return text_; }
  size_t fall_back(size_t k) {
    if (border_.empty()) make_borders();
    return border_[k];
  }

 private:
  void make_borders() {
    border_.assign(text_.size() + 1, 0);
    size_t k = 0;
    for (size_t i = 1; i < text_.size(); ++i) {
      while (k > 0 && text_[i] != text_[k]) k = border_[k];
      if (text_[i] == text_[k]) ++k;
      border_[i + 1] = k;
    }
  }
  std::string_view text_;
  std::vector<size_t> border_;
};

// Calls found(at) for every occurrence of `needle` in `hay`, in order,
// overlapping ones included, in time linear in the text: the server chooses
// the token, so no token may make the search go back over the text. This is
// Knuth-Morris-Pratt's search, which leaps with memchr to the next place the
// needle's first character stands whenever nothing is matched, as a plain
// find does; a partial match that fails carries on from its longest border.
template <class Found>
void each_occurrence(std::string_view hay, Needle& needle, Found&& found) {
  const std::string_view text = needle.text();
  const size_t m = text.size();
  const size_t n = hay.size();
  if (m == 0 || n < m) return;
  size_t i = 0;  // the next character of the text to read
  size_t k = 0;  // how many of the needle's characters end at i
  while (i < n) {
    if (k == 0) {
      if (n - i < m) return;
      const void* first = std::memchr(hay.data() + i, text[0], n - i - m + 1);
      if (!first) return;
      i = static_cast<size_t>(static_cast<const char*>(first) - hay.data()) + 1;
      k = 1;
    } else if (hay[i] == text[k]) {
      ++i;
      ++k;
    } else {
      k = needle.fall_back(k);
      continue;
    }
    if (k == m) {
      found(i - m);
      k = needle.fall_back(m);
    }
  }
}

// The text with the two characters after each "%" in lower case, so that a
// percent-escape's hexadecimal digits read alike in either case, as whoever
// decodes the address reads them (and a server that echoes it may write them).
std::string fold_escapes(std::string_view text) {
  std::string out(text);
  for (size_t i = out.find('%'); i != std::string::npos; i = out.find('%', i + 1))
    for (size_t j = i + 1; j < out.size() && j <= i + 2; ++j) out[j] = lower_ascii(out[j]);
  return out;
}

// Appends the spans of the percent-encoded form `form` in `text`, its digits
// in either case. Every occurrence holds the form's first "%" at the same
// place, so only the text around each "%" is searched: most texts hold few.
// Whether a character is folded depends on the two before it, which lie
// outside an occurrence for its first two: the rest of the form is searched
// in the folded text, then those two are checked in the text itself.
void add_percent_spans(std::string_view text, std::string_view form, Spans& spans) {
  const size_t m = form.size();
  const size_t lead = form.find('%');
  const std::string folded_form = fold_escapes(form);
  Needle rest(std::string_view(folded_form).substr(2));
  // form[0] is "%" or a character the encoding keeps; form[1] is a digit
  // exactly when form[0] is "%".
  auto head_matches = [&](size_t at) {
    return text[at] == form[0] &&
           (form[0] == '%' ? lower_ascii(text[at + 1]) == folded_form[1] : text[at + 1] == form[1]);
  };
  // One stretch of text where occurrences may start in [begin, end - m].
  auto search = [&](size_t begin, size_t end) {
    const std::string folded = fold_escapes(text.substr(begin, end - begin));
    each_occurrence(folded, rest, [&](size_t at) {
      if (at >= 2 && head_matches(begin + at - 2)) spans.add(begin + at - 2, begin + at - 2 + m);
    });
  };
  size_t begin = 0, end = 0;  // the stretch being gathered, none while empty
  for (size_t q = text.find('%', lead); q != std::string_view::npos && q - lead + m <= text.size();
       q = text.find('%', q + 1)) {
    if (q - lead > end) {
      if (end > begin) search(begin, end);
      begin = q - lead;
    }
    end = q - lead + m;
  }
  if (end > begin) search(begin, end);
}

}  // namespace

std::string hide_token_cut(std::string_view text, size_t kept, std::string_view token) {
  kept = std::min(kept, text.size());
  if (token.empty()) return std::string(text.substr(0, kept));

  // Every form the token may take in a text from outside: raw; escaped as a
  // JSON string writes it (a control character as \u00XX), and as the many
  // JSON writers that also escape "/" as "\/" write it; quoted as the JSON
  // reader's messages quote a string they found (only '"' and '\'
  // escaped); and percent-encoded as in the WebSocket address.
  std::string written;
  json::Writer(written).string(token);
  written = written.substr(1, written.size() - 2);
  std::string slash_escaped;
  for (char c : written) {
    if (c == '/') slash_escaped += '\\';
    slash_escaped += c;
  }
  std::vector<std::string> exact{std::string(token), json::message_quoted(token), std::move(written),
                                 std::move(slash_escaped)};
  std::sort(exact.begin(), exact.end());
  exact.erase(std::unique(exact.begin(), exact.end()), exact.end());
  const std::string percent = http::percent_encode(token);
  size_t longest = percent.size();
  for (const std::string& f : exact) longest = std::max(longest, f.size());

  // An occurrence that starts before the cut is hidden whole, so the text is
  // searched up to a form's length past it.
  const std::string_view searched = text.substr(0, std::min(text.size(), kept + longest - 1));
  Spans spans;
  for (const std::string& form : exact) {
    spans.begin_form();
    Needle needle(form);
    each_occurrence(searched, needle, [&](size_t at) { spans.add(at, at + form.size()); });
    spans.end_form();
  }
  // An address form with nothing to escape is the raw form, found already.
  if (percent != token) {
    spans.begin_form();
    add_percent_spans(searched, percent, spans);
    spans.end_form();
  }

  // Where occurrences overlap (two forms, or one form with itself), the
  // whole of what they cover goes.
  std::string out;
  out.reserve(kept);
  size_t at = 0;
  const std::vector<Span>& all = spans.all();
  for (size_t s = 0; s < all.size() && all[s].begin < kept;) {
    const size_t begin = all[s].begin;
    size_t end = all[s].end;
    for (++s; s < all.size() && all[s].begin < end; ++s) end = std::max(end, all[s].end);
    out.append(text.substr(at, begin - at));
    out += kHiddenTokenText;
    at = end;
  }
  if (at < kept) out.append(text.substr(at, kept - at));
  return out;
}

std::string hide_token(std::string_view text, std::string_view token) {
  return hide_token_cut(text, text.size(), token);
}

Error hide_token(const Error& error, std::string_view token) {
  const auto& chain = error.chain();
  Error out(hide_token(chain.back(), token));
  for (auto text = chain.rbegin() + 1; text != chain.rend(); ++text)
    out = std::move(out).context(hide_token(*text, token));
  return out;
}

}  // namespace brelmor::client::sync
