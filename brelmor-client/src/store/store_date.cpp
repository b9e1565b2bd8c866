#include "brelmor/client/store/store_date.h"

#include <cstdio>
#include <ctime>

namespace brelmor::client {

std::string store_date_text(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1000000000;
  long long frac = ns % 1000000000;
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  if (frac != 0) {
    if (frac % 1000000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%03lld", frac / 1000000);
    } else if (frac % 1000 == 0) {
      n = std::snprintf(buf, sizeof buf, ".%06lld", frac / 1000);
    } else {
      n = std::snprintf(buf, sizeof buf, ".%09lld", frac);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string current_store_date_text() { return store_date_text(std::chrono::system_clock::now()); }

}  // namespace brelmor::client
