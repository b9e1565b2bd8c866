#include "brelmor/client/sync/hide_token.h"

#include <string.h>  // memmem

#include <algorithm>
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

// For each k, the length of the longest proper prefix of needle[0, k) that
// is also its suffix: where a partial match carries on after a mismatch.
std::vector<size_t> borders(std::string_view needle) {
  std::vector<size_t> border(needle.size() + 1, 0);
  size_t k = 0;
  for (size_t i = 1; i < needle.size(); ++i) {
    while (k > 0 && needle[i] != needle[k]) k = border[k];
    if (needle[i] == needle[k]) ++k;
    border[i + 1] = k;
  }
  return border;
}

// Calls found(at) for every occurrence of `needle` in `hay`, in order,
// overlapping ones included, in time linear in the text: the server chooses
// the token, so no token may make the search go back over the text. memmem
// leaps to the next occurrence (glibc's is linear: the two-way algorithm for
// long needles); after one, the search goes on as Knuth-Morris-Pratt's does
// only while a partial match overlaps it.
template <class Found>
void each_occurrence(std::string_view hay, std::string_view needle, Found&& found) {
  const size_t m = needle.size();
  if (m == 0) return;
  std::vector<size_t> border;  // made at the first occurrence: most texts have none
  size_t at = 0;
  while (hay.size() - at >= m) {
    const void* hit = ::memmem(hay.data() + at, hay.size() - at, needle.data(), m);
    if (!hit) return;
    size_t i = static_cast<size_t>(static_cast<const char*>(hit) - hay.data()) + m;
    found(i - m);
    if (border.empty()) border = borders(needle);
    for (size_t k = border[m]; k > 0 && i < hay.size();) {
      if (hay[i] != needle[k]) {
        k = border[k];
        continue;
      }
      ++i;
      if (++k == m) {
        found(i - m);
        k = border[m];
      }
    }
    at = i;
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
// in either case. Whether a character of the text is folded depends on the
// two before it, which lie outside an occurrence for its first two: the rest
// of the form is searched in the folded text, then those two are checked in
// the text itself.
void add_percent_spans(std::string_view text, std::string_view form, std::vector<Span>& spans) {
  if (text.size() < form.size() || text.find('%') == std::string_view::npos) return;
  const std::string folded_text = fold_escapes(text);
  const std::string folded_form = fold_escapes(form);
  // form[0] is "%" or a character the encoding keeps; form[1] is a digit
  // exactly when form[0] is "%".
  auto head_matches = [&](size_t at) {
    return text[at] == form[0] &&
           (form[0] == '%' ? lower_ascii(text[at + 1]) == folded_form[1] : text[at + 1] == form[1]);
  };
  each_occurrence(folded_text, std::string_view(folded_form).substr(2), [&](size_t at) {
    if (at >= 2 && head_matches(at - 2)) spans.push_back({at - 2, at - 2 + form.size()});
  });
}

}  // namespace

std::string hide_token_cut(std::string_view text, size_t kept, std::string_view token) {
  kept = std::min(kept, text.size());
  if (token.empty()) return std::string(text.substr(0, kept));

  // Every form the token may take in a text from outside: raw; escaped as a
  // JSON string writes it (a control character as \u00XX); quoted as the
  // JSON reader's messages quote a string they found (only '"' and '\'
  // escaped); and percent-encoded as in the WebSocket address.
  std::string written;
  json::Writer(written).string(token);
  written = written.substr(1, written.size() - 2);
  std::vector<std::string> exact{std::string(token), json::message_quoted(token), std::move(written)};
  std::sort(exact.begin(), exact.end());
  exact.erase(std::unique(exact.begin(), exact.end()), exact.end());
  const std::string percent = http::percent_encode(token);
  size_t longest = percent.size();
  for (const std::string& f : exact) longest = std::max(longest, f.size());

  // An occurrence that starts before the cut is hidden whole, so the text is
  // searched up to a form's length past it.
  const std::string_view searched = text.substr(0, std::min(text.size(), kept + longest - 1));
  // Each form's spans come in order; merged as they come, all stay in order.
  std::vector<Span> spans;
  auto merge_new = [&spans](size_t from) {
    std::inplace_merge(spans.begin(), spans.begin() + static_cast<ptrdiff_t>(from), spans.end(),
                       [](const Span& a, const Span& b) { return a.begin < b.begin; });
  };
  for (const std::string& form : exact) {
    const size_t from = spans.size();
    each_occurrence(searched, form, [&](size_t at) { spans.push_back({at, at + form.size()}); });
    merge_new(from);
  }
  // An address form with nothing to escape is the raw form, found already.
  if (percent != token) {
    const size_t from = spans.size();
    add_percent_spans(searched, percent, spans);
    merge_new(from);
  }

  // Where occurrences overlap (two forms, or one form with itself), the
  // whole of what they cover goes.
  std::string out;
  out.reserve(kept);
  size_t at = 0;
  for (size_t s = 0; s < spans.size() && spans[s].begin < kept;) {
    const size_t begin = spans[s].begin;
    size_t end = spans[s].end;
    for (++s; s < spans.size() && spans[s].begin < end; ++s) end = std::max(end, spans[s].end);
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
