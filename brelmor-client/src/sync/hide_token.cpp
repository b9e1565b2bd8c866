#include "brelmor/client/sync/hide_token.h"

#include "brelmor/client/http/path.h"

namespace brelmor::client::sync {

namespace {

void replace_all(std::string& text, std::string_view needle) {
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, from)) {
    out.append(text, from, at - from);
    out += hidden_token_text;
    from = at + needle.size();
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string hide_token(std::string_view text, std::string_view token) {
  std::string out(text);
  if (token.empty()) return out;
  // The encoded form, the longer, first: where the two forms overlap, the
  // whole of it goes.
  replace_all(out, http::percent_encode(token));
  replace_all(out, token);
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
