// The coastal stations: the rescue centres, the Navy semaphores and the
// naval bases of the French coast, built into the program and answered in a
// fixed order. A station whose public telephone number is not known has
// none: a rescue number is never guessed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/client/http/message.h"

namespace brelmor::client::handlers {

enum class StationCategory { cross_mrcc, semaphore, naval_base };

std::string_view station_category_name(StationCategory c);

struct Station {
  std::string id;
  std::string name;
  StationCategory category = StationCategory::semaphore;
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> vhf_channel;
  std::optional<std::string> telephone;
  std::optional<std::string> details;
};

// One constant row of a table; the category belongs to the table. A null
// text is an absent member.
struct StationRow {
  const char* id;
  const char* name;
  double latitude;
  double longitude;
  const char* vhf_channel;
  const char* telephone;
  const char* details;
};

Station station_from_row(const StationRow& row, StationCategory category);

// The rescue centres, then the semaphores, then the naval bases.
std::vector<Station> built_in_stations();

// The compact array: members in field order, absent ones left out.
std::string stations_json(std::span<const Station> stations);

// 200, "application/json", every built-in station.
http::Response infrastructures_handler();

}  // namespace brelmor::client::handlers
