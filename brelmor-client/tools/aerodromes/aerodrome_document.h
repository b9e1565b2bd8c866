// The aerodrome document: built once, when the program is built, from the
// public-domain aerodrome tables shipped in data/aerodromes, and checked
// against the layout the interface reads before it is embedded.
//
// Aerodromes are the open airports and seaplane bases that have an ICAO
// indicator, heliports every heliport; each group sorted by name. The status
// of use is estimated from the name and keywords, since the tables carry
// none.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brelmor::aerodromes {

// One CSV table: its header and its rows, each row a map from column name
// to field text (quotes removed, doubled quotes joined).
struct CsvTable {
  std::vector<std::string> header;
  std::vector<std::map<std::string, std::string>> rows;
};

// Reads CSV text (RFC 4180: quoted fields may hold commas, quotes and line
// breaks). Empty lines are skipped. Throws std::runtime_error on a quote
// left open.
CsvTable parse_csv(std::string_view text);

// The name in capitals: ASCII and the Latin-1 and Latin Extended-A letters.
std::string to_capitals(std::string_view utf8);

// "H-" and the capitals with each run of characters other than A-Z and 0-9
// turned into one "-", none at either end.
std::string heliport_id(std::string_view capital_name);

// True when the name or keywords mark a military field.
bool is_military(std::string_view name, std::string_view keywords);

// The French and English surface text for a free-form surface code, or the
// empty text.
std::string surface_text(std::string_view code);

// The service for a frequency type, or the empty text when it is left out.
std::string radio_service(std::string_view type);

// "121.305" from "121.305", "123.500" from "123.5"; empty when the value is
// not a frequency from 100 to 999.999 MHz.
std::string frequency_text(std::string_view mhz);

// A coordinate with at most six decimals and no trailing zeros ("44.174722",
// "-1.5", "3"); empty when the text is not a finite number.
std::string coordinate_text(std::string_view degrees);

// The AIRAC cycle that contains a date ("YYYY-MM-DD"): its number as
// "NN/YY", its first and its last day.
struct AiracCycle {
  std::string number;
  std::string effective_from;
  std::string effective_to;
};
AiracCycle airac_cycle_of(std::string_view date);

// The whole document (one compact line and a final line feed).
std::string build_document(const CsvTable& airports, const CsvTable& runways, const CsvTable& frequencies);

// Checks the document's layout; gives the first fault found, or the empty
// text when it is sound.
std::string validate_document(std::string_view document);

}  // namespace brelmor::aerodromes
