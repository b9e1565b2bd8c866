#include "brelmor/client/sync/hide_token.h"

#include <vector>

#include "brelmor/client/http/path.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::client::sync {

namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One form of the token. In the percent-encoded form the two digits after
// each "%" may come in either case: whoever decodes the address reads them
// alike, and so may a server that echoes it.
struct Form {
  std::string text;
  std::vector<bool> any_case;  // per character of `text`

  bool matches_at(std::string_view in, size_t at) const {
    if (in.size() - at < text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      const char a = in[at + i], b = text[i];
      if (a != b && !(any_case[i] && lower_ascii(a) == lower_ascii(b))) return false;
    }
    return true;
  }
};

Form exact_form(std::string text) { return {text, std::vector<bool>(text.size(), false)}; }

Form percent_form(std::string_view token) {
  Form f = exact_form(http::percent_encode(token));
  for (size_t i = 0; i + 2 < f.text.size(); ++i)
    if (f.text[i] == '%') f.any_case[i + 1] = f.any_case[i + 2] = true;
  return f;
}

// The token as a JSON string writes it, without its quotes: a reader's
// error that quotes the answer shows it so.
Form json_form(std::string_view token) {
  std::string quoted;
  json::Writer(quoted).string(token);
  return exact_form(quoted.substr(1, quoted.size() - 2));
}

}  // namespace

std::string hide_token(std::string_view text, std::string_view token) {
  if (token.empty()) return std::string(text);
  // The longer forms first: where two forms overlap, the whole of it goes.
  const Form forms[] = {percent_form(token), json_form(token), exact_form(std::string(token))};
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const Form* hit = nullptr;
    for (const Form& f : forms)
      if (f.matches_at(text, at) && (!hit || f.text.size() > hit->text.size())) hit = &f;
    if (hit) {
      out += kHiddenTokenText;
      at += hit->text.size();
    } else {
      out += text[at++];
    }
  }
  return out;
}

Error hide_token(const Error& error, std::string_view token) {
  const auto& chain = error.chain();
  Error out(hide_token(chain.back(), token));
  for (auto text = chain.rbegin() + 1; text != chain.rend(); ++text)
    out = std::move(out).context(hide_token(*text, token));
  return out;
}

}  // namespace brelmor::client::sync
