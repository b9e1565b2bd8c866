// Any bytes as the body of a login answer or of a profile answer: never a
// crash, and a profile that reads writes back (account form) to a text that
// reads as the same profile; the value form is always well-formed JSON.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brelmor/client/account/user_profile.h"
#include "brelmor/core/json/buffered_value.h"

using namespace brelmor;
using namespace brelmor::client;

namespace {

bool finite_or_absent(const std::optional<double>& v) { return !v || std::isfinite(*v); }

void check_profile(const account::UserProfile& p) {
  std::string account;
  json::Writer w(account);
  account::write_user_profile_json(w, p);
  auto again = account::read_user_profile(account);
  if (!again) std::abort();
  const auto& prefs = p.preferences;
  if (finite_or_absent(prefs.center_lat) && finite_or_absent(prefs.center_lon) && finite_or_absent(prefs.zoom_level) &&
      !(*again == p))
    std::abort();
  if (!json::parse_buffered(account::user_profile_to_json_value(p))) std::abort();
  if (!(account::clone_user_profile(p) == p)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto login = account::read_login_response(text)) check_profile(login->user);
  if (auto profile = account::read_user_profile(text)) check_profile(*profile);
  json::TextReader r(text);
  if (auto prefs = account::deserialize_user_preferences(r)) {
    std::string out;
    json::Writer w(out);
    w.begin_object();
    account::serialize_preferences_field(w, *prefs);
    w.end_object();
    if (!json::parse_buffered(out)) std::abort();
  }
  return 0;
}
