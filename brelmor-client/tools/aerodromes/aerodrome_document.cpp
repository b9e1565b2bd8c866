/*
 * Builds a one-line JSON document of aerodromes and heliports from three CSV tables, and checks
 * documents of that form. parse_csv turns each text into rows keyed by column name; build_document
 * joins runways and frequencies to their airport by its id, converts the fields with small
 * helpers, sorts, makes the ids unique and writes the result. Most of these helpers answer
 * unusable input with an empty string, and the builder then drops the row or leaves the value
 * empty. validate_document is a separate step that the builder does not call. It accepts more
 * statuses, surfaces and services than the builder produces, but shares the designator functions
 * and key texts with it, so a change to either side has to be weighed against the other.
 */
#include "aerodrome_document.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "brelmor/core/json/buffered_value.h"
#include "brelmor/core/json/writer.h"
#include "brelmor/core/utf8.h"

namespace brelmor::aerodromes {

namespace {

// Accented letters are spelled as UTF-8 bytes. A hex escape swallows all hex digits that follow
// it, so when editing these texts, split the literal if the next letter is one of a to f.
constexpr std::string_view kSource = "OurAirports (domaine public), statut estim\xC3\xA9";
constexpr std::string_view kCivilOpen = "Civil / Ouvert \xC3\xA0 la CAP";
constexpr std::string_view kMilitary = "Militaire / Restreint";
constexpr std::string_view kHeliportStatus = "Usage restreint";
// The no-break space that stands on each side of a surface's slash.
constexpr std::string_view kNbsp = "\xC2\xA0";

// Gives for example "gazon / grass" with no-break spaces around the slash. The validator builds
// its permitted surfaces with this same function, so both sides agree byte for byte.
std::string surface(std::string_view french, std::string_view english) {
  std::string out(french);
  out += kNbsp;
  out += '/';
  out += kNbsp;
  out += english;
  return out;
}

// Bytes outside A to Z pass through unchanged, which keeps UTF-8 sequences whole but leaves an
// accented capital as it is.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Strips spaces and tabs, not line breaks; a text of blanks alone becomes empty.
std::string trim(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

// A missing column reads as an empty text. The fallback is static so that a reference can be
// returned in both cases; otherwise the reference lives as long as the row.
const std::string& field(const std::map<std::string, std::string>& row, const std::string& name) {
  static const std::string empty;
  auto it = row.find(name);
  return it == row.end() ? empty : it->second;
}

// Decodes the code point at `i` and moves past it; a byte that does not
// start a valid sequence is taken as itself.
uint32_t next_code_point(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many continuation bytes follow: three from F0, two from E0, one from
  // C0.
  int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
  // ASCII takes the short way out, and so does a lead byte whose sequence would run past the end
  // of the text. The index moves by one in that case, so a caller's loop still advances.
  if (b0 < 0x80 || i + extra >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return b0;
  }
  // The mask keeps the payload bits of the lead byte, then each continuation byte adds six. For C3
  // A9 that is 3, shifted to C0, joined with 29: E9, the letter é.
  uint32_t cp = b0 & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += extra + 1;
  return cp;
}

// Maps small Latin letters to capitals by code point range; anything outside the ranges, such as
// ß, comes back unchanged.
uint32_t upper_code_point(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  // F7 is the division sign, which sits among the small letters without being one.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // In this block capital and small letter alternate with the capital on the even number, so
  // clearing the lowest bit gives the capital.
  if (cp >= 0x100 && cp <= 0x137) return cp & ~1u;
  // Here the capitals have the odd numbers instead: 13A becomes 139, and 139 stays.
  if (cp >= 0x139 && cp <= 0x148) return (cp & 1u) ? cp : cp - 1;
  // Even capitals again, which takes œ (153) to Œ (152).
  if (cp >= 0x14A && cp <= 0x177) return cp & ~1u;
  if (cp == 0x17A || cp == 0x17C || cp == 0x17E) return cp - 1;
  return cp;
}

// A key that sorts accented capitals beside their plain letters.
std::string sort_key(std::string_view capitals) {
  // Without this folding, a name starting with É would sort after Z, since its UTF-8 bytes are
  // larger than any ASCII letter. Small accented letters are not folded, so the text must already
  // have gone through to_capitals.
  std::string out;
  for (size_t i = 0; i < capitals.size();) {
    const uint32_t cp = next_code_point(capitals, i);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp >= 0xC0 && cp <= 0xC5) {
      out += 'A';
    } else if (cp == 0xC7) {
      out += 'C';
    } else if (cp >= 0xC8 && cp <= 0xCB) {
      out += 'E';
    } else if (cp >= 0xCC && cp <= 0xCF) {
      out += 'I';
    } else if (cp == 0xD1) {
      out += 'N';
    } else if (cp >= 0xD2 && cp <= 0xD6) {
      out += 'O';
    } else if (cp >= 0xD9 && cp <= 0xDC) {
      out += 'U';
    } else if (cp == 0x152) {
      // The ligature becomes two letters, so that it sorts between OD and OF.
      out += "OE";
    } else {
      // Other characters keep their UTF-8 form and so sort after the ASCII letters.
      append_utf8(out, cp);
    }
  }
  return out;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// "BA", "BAN" or either followed by digits ("BA125"), as a word of its own.
bool has_base_word(std::string_view text) {
  // Case matters in this function, so callers must hand over the text as written and not a lowered
  // or capitalised copy.
  auto is_word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  for (size_t i = 0; i < text.size();) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && is_word_char(text[j])) ++j;
    std::string_view word = text.substr(i, j - i);
    // Splits the word into its leading capitals and the rest. "BA125" gives "BA" and "125" and
    // matches; "BALE" gives one head of four letters and does not; "Ba" leaves the rest "a", which
    // is no digit.
    size_t letters = 0;
    while (letters < word.size() && word[letters] >= 'A' && word[letters] <= 'Z') ++letters;
    const std::string_view head = word.substr(0, letters);
    // An empty rest also counts as digits, since all_of holds for an empty range; that is what
    // lets plain "BA" through.
    const bool digits_after =
        std::all_of(word.begin() + static_cast<std::ptrdiff_t>(letters), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    if ((head == "BA" || head == "BAN") && digits_after) return true;
    i = j;
  }
  return false;
}

// One end of a runway. The number lies in 1 to 36 once parse_designator has returned true; after a
// false result the fields are not to be used.
struct Designator {
  int number = 0;
  char side = 0;  // 'L', 'R', 'C' or 0
};

// "09", "9", "27L": a runway end numbered 01 to 36, else nothing.
bool parse_designator(std::string_view s, Designator& d) {
  // Takes at most two digits, so a third one is left over and fails the suffix test below.
  size_t n = 0;
  while (n < s.size() && n < 2 && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0) return false;
  d.number = std::atoi(std::string(s.substr(0, n)).c_str());
  if (d.number < 1 || d.number > 36) return false;
  if (s.size() == n) {
    d.side = 0;
    return true;
  }
  if (s.size() == n + 1 && (s[n] == 'L' || s[n] == 'R' || s[n] == 'C')) {
    d.side = s[n];
    return true;
  }
  return false;
}

// The same strip seen from its other end: left and right swap, while the centre and the absence of
// a side stay.
char opposite_side(char side) { return side == 'L' ? 'R' : side == 'R' ? 'L' : side; }

// Gives the two-digit form, so 9 with side L becomes "09L". The buffer holds two digits and the
// terminator, which suffices for the range that parse_designator admits.
std::string designator_text(const Designator& d) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02d", d.number);
  std::string out(buf);
  if (d.side != 0) out += d.side;
  return out;
}

// Succeeds when the whole trimmed text is one finite number, so "12 ft", "nan" and an empty cell
// all fail. The output may have been overwritten even on failure.
bool parse_number(std::string_view s, double& out) {
  const std::string text = trim(s);
  if (text.empty()) return false;
  char* end = nullptr;
  // The decimal point follows the C locale in force, here as in the formatted output further down;
  // both count on a dot.
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(out);
}

// One end of a runway, not the strip: each strip yields two of these, next to each other, with
// equal length, width and surface. An empty surface means that the code was not recognised.
struct Runway {
  std::string designator;
  long length_m;
  long width_m;
  std::string surface;
};

struct Radio {
  std::string service;
  std::string callsign;
  std::string frequency;
};

// An airport row ready to be written. The coordinates are kept as formatted text so that they
// reach the JSON digit for digit, and the key serves for sorting alone and is not written.
struct Entry {
  std::string id;
  std::string icao;  // empty: none
  std::string name;
  std::string key;
  bool heliport = false;
  std::string status;
  std::string latitude;
  std::string longitude;
  long elevation_ft = 0;
  std::vector<Runway> runways;
  std::vector<Radio> radios;
};

// The order of the keys is part of the format: validate_document reads the members by position and
// rejects any other order.
void write_entry(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.key("id");
  w.string(e.id);
  w.key("icao");
  if (e.icao.empty()) {
    w.null();
  } else {
    w.string(e.icao);
  }
  w.key("name");
  w.string(e.name);
  w.key("category");
  w.string(e.heliport ? "heliport" : "aerodrome");
  w.key("status");
  w.string(e.status);
  // Both flags are derived from the status, so they cannot contradict it.
  const bool military = e.status == kMilitary;
  w.key("civil");
  w.boolean(!military);
  w.key("military");
  w.boolean(military);
  w.key("latitude");
  // Written without quotes as a JSON number, so the text has to be a valid one. build_document
  // drops entries whose coordinates are empty before they get here.
  w.raw(e.latitude);
  w.key("longitude");
  w.raw(e.longitude);
  w.key("elevation_ft");
  w.integer(static_cast<int64_t>(e.elevation_ft));
  w.key("runways");
  w.begin_array();
  for (const auto& r : e.runways) {
    w.begin_object();
    w.key("designator");
    w.string(r.designator);
    w.key("length_m");
    w.integer(static_cast<int64_t>(r.length_m));
    w.key("width_m");
    w.integer(static_cast<int64_t>(r.width_m));
    w.key("surface");
    w.string(r.surface);
    w.end_object();
  }
  w.end_array();
  w.key("radios");
  w.begin_array();
  for (const auto& r : e.radios) {
    w.begin_object();
    w.key("service");
    w.string(r.service);
    w.key("callsign");
    w.string(r.callsign);
    w.key("frequency");
    w.string(r.frequency);
    w.end_object();
  }
  w.end_array();
  // No sections are ever filled in here, yet the empty array must be present as the last of the
  // thirteen members.
  w.key("sections");
  w.begin_array();
  w.end_array();
  w.end_object();
}

}  // namespace

// Walks the text once, character by character. The first record becomes the header, and each later
// one a map from column name to cell.
CsvTable parse_csv(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string cell;
  bool quoted = false;
  // Tells a field that exists but is empty from no field at all: a line holding just two quotes is
  // a record, a blank line is not.
  bool cell_started = false;
  auto end_cell = [&] {
    record.push_back(std::move(cell));
    cell.clear();
    cell_started = false;
  };
  // Does nothing when no field was begun. That skips blank lines and also handles CR LF, where the
  // CR ends the record and the LF then finds nothing to end.
  auto end_record = [&] {
    if (cell_started || !record.empty()) {
      end_cell();
      records.push_back(std::move(record));
    }
    record.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes, commas and line breaks are ordinary content, so a record can span several
    // lines.
    if (quoted) {
      if (c == '"') {
        // A doubled quote stands for one quote character; both are consumed and the field stays
        // open.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          cell += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
      cell_started = true;
    } else if (c == ',') {
      end_cell();
      cell_started = true;  // the next field exists, even when empty
    } else if (c == '\n' || c == '\r') {
      end_record();
    } else {
      cell += c;
      cell_started = true;
    }
  }
  if (quoted) throw std::runtime_error("CSV: a quoted field is not closed");
  // Stores the last record when the text does not end with a line break.
  end_record();

  CsvTable table;
  if (records.empty()) return table;
  table.header = std::move(records.front());
  for (size_t r = 1; r < records.size(); ++r) {
    std::map<std::string, std::string> row;
    for (size_t c = 0; c < table.header.size(); ++c) {
      // A short record is filled up with empty cells and surplus cells are dropped, so each row
      // has every column of the header. If a column name occurs twice, the later cell wins.
      row[table.header[c]] = c < records[r].size() ? records[r][c] : std::string();
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::string to_capitals(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) append_utf8(out, upper_code_point(next_code_point(utf8, i)));
  return out;
}

// Runs of anything but A to Z and 0 to 9 become a single dash, written when the next accepted
// character arrives. "CHU (NORD)" gives "H-CHU-NORD": no doubled dash and none at the end. An
// accented capital counts as a separator, so "HÔPITAL" gives "H-H-PITAL". Different names can end
// up equal, which build_document resolves.
std::string heliport_id(std::string_view capital_name) {
  std::string out = "H-";
  bool dash_due = false;
  for (char c : capital_name) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      // A length of 2 means that nothing but the prefix is there yet, so a leading separator adds
      // no second dash.
      if (dash_due && out.size() > 2) out += '-';
      dash_due = false;
      out += c;
    } else {
      dash_due = true;
    }
  }
  return out;
}

// Either text is enough on its own. The phrases are searched in a lowered copy, the base
// abbreviation in the original, where its capitals still show.
bool is_military(std::string_view name, std::string_view keywords) {
  for (std::string_view text : {name, keywords}) {
    const std::string lower = lower_ascii(text);
    if (contains(lower, "air base") || contains(lower, "base a\xC3\xA9rienne") ||
        contains(lower, "naval air station") || contains(lower, "military") || has_base_word(text)) {
      return true;
    }
  }
  return false;
}

std::string surface_text(std::string_view code) {
  const std::string lower = lower_ascii(trim(code));
  // Tested before the first-word rule, which would see no more than "not" here.
  if (lower.rfind("not paved", 0) == 0) return surface("non rev\xC3\xAAtue", "not paved");
  // The first word decides ("grass - herbe (planeur)", "Grass/Snow").
  size_t n = 0;
  while (n < lower.size() && lower[n] >= 'a' && lower[n] <= 'z') ++n;
  // The word ends at the first character that is not a letter, so "ASP/GRS" counts as asphalt.
  const std::string word = lower.substr(0, n);
  if (word == "asp" || word == "asph" || word == "asphalt") return surface("asphalte", "asphalt");
  if (word == "con" || word == "conc" || word == "concrete") return surface("b\xC3\xA9ton", "concrete");
  if (word == "grs" || word == "grass" || word == "turf") return surface("gazon", "grass");
  if (word == "bit" || word == "bituminous") return surface("b\xC3\xA9ton bitumineux", "bituminous concrete");
  if (word == "paved") return surface("rev\xC3\xAAtue", "paved");
  if (word == "unpaved") return surface("non rev\xC3\xAAtue", "not paved");
  // An unknown code keeps the runway and gives it an empty surface, which the validator accepts.
  return std::string();
}

// Folds CTAF and UNICOM into "A/A". An unknown type returns an empty text, and build_document then
// leaves the frequency out.
std::string radio_service(std::string_view type) {
  std::string upper(trim(type));
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "APP" || upper == "TWR" || upper == "ATIS" || upper == "AFIS" || upper == "FIS") return upper;
  if (upper == "A/A" || upper == "CTAF" || upper == "UNICOM") return "A/A";
  return std::string();
}

std::string frequency_text(std::string_view mhz) {
  double v = 0;
  if (!parse_number(mhz, v)) return std::string();
  // Rounds to whole kilohertz first, because the product of a decimal fraction may fall just below
  // the integer: "118.7" becomes 118700 and is printed as "118.700".
  const long khz = std::lround(v * 1000.0);
  // Keeps exactly three digits before the point, the form that is_frequency demands; "99.9" gives
  // 99900 and is refused.
  if (khz < 100000 || khz > 999999) return std::string();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03ld.%03ld", khz / 1000, khz % 1000);
  return buf;
}

std::string coordinate_text(std::string_view degrees) {
  double v = 0;
  if (!parse_number(degrees, v)) return std::string();
  char buf[48];
  // Six decimals, then shortened: "48.750000" becomes "48.75". The point stops the removal of
  // zeros and goes afterwards, so "100.000000" ends as "100" and not as "1".
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string out(buf);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  // A tiny negative value such as -0.0000001 rounds to "-0.000000" and is shortened to "-0".
  if (out == "-0") out = "0";
  return out;
}

// Expects a valid date in the form YYYY-MM-DD and reads it by position; build_document passes at
// least ten characters.
AiracCycle airac_cycle_of(std::string_view date) {
  using namespace std::chrono;
  const int y = std::atoi(std::string(date.substr(0, 4)).c_str());
  const unsigned m = static_cast<unsigned>(std::atoi(std::string(date.substr(5, 2)).c_str()));
  const unsigned d = static_cast<unsigned>(std::atoi(std::string(date.substr(8, 2)).c_str()));
  // Cycles follow each other every 28 days; 2024-01-25 began cycle 01/24.
  const sys_days reference = year{2024} / January / 25;
  const sys_days day = year{y} / month{m} / std::chrono::day{d};
  // Plain division rounds towards zero, which would put the 27 days before the reference into its
  // own cycle. This rounds down, so one day before gives -1.
  auto floor_div = [](long a, long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const long k = floor_div((day - reference).count(), 28);
  const sys_days start = reference + days{28 * k};
  // The year is that of the cycle's start, not of the date. 2025-01-10 lies in the cycle begun on
  // 2024-12-26, twelve after the reference, and so gets "13/24".
  const sys_days jan1 = year_month_day(start).year() / January / 1;
  // Negating before and after turns rounding down into rounding up. For 2024, 1 January lies 24
  // days before the reference, which gives 0; 2024-02-22 has k = 1 and so number 2.
  const long k_first = -floor_div(-(jan1 - reference).count(), 28);  // first start on or after 1 January
  const long number = k - k_first + 1;
  auto text = [](sys_days t) {
    const year_month_day ymd(t);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(buf);
  };
  char num[48];
  std::snprintf(num, sizeof num, "%02ld/%02d", number, static_cast<int>(year_month_day(start).year()) % 100);
  // The end is inclusive, the last of the 28 days: the cycle from 2024-02-22 runs to 2024-03-20.
  return {num, text(start), text(start + days{27})};
}

std::string build_document(const CsvTable& airports, const CsvTable& runways, const CsvTable& frequencies) {
  // Dates of this form sort as text in time order, so a string comparison finds the latest. Taking
  // the date from the data instead of the clock makes equal input give an equal document.
  std::string data_date;
  for (const auto& row : airports.rows) {
    const std::string& updated = field(row, "last_updated");
    if (updated.size() >= 10 && updated.substr(0, 10) > data_date) data_date = updated.substr(0, 10);
  }
  if (data_date.empty()) throw std::runtime_error("aerodromes: no last_updated date in the airports table");

  // Maps an airport's id to its rows. The pointers lead into the caller's tables, which must stay
  // unchanged meanwhile; rows with the same key keep their order from the file.
  std::multimap<std::string, const std::map<std::string, std::string>*> runways_of;
  for (const auto& row : runways.rows) runways_of.emplace(field(row, "airport_ref"), &row);
  std::multimap<std::string, const std::map<std::string, std::string>*> radios_of;
  for (const auto& row : frequencies.rows) radios_of.emplace(field(row, "airport_ref"), &row);

  std::vector<Entry> aerodromes;
  std::vector<Entry> heliports;
  for (const auto& row : airports.rows) {
    const std::string& type = field(row, "type");
    const bool heliport = type == "heliport";
    const bool aerodrome = type == "small_airport" || type == "medium_airport" || type == "large_airport" ||
                           type == "seaplane_base";
    const std::string& icao = field(row, "icao_code");
    // A heliport is kept with or without an ICAO code, an aerodrome only with one; other types are
    // skipped.
    if (!heliport && !(aerodrome && !icao.empty())) continue;

    Entry e;
    e.heliport = heliport;
    e.icao = icao;
    e.name = to_capitals(trim(field(row, "name")));
    e.key = sort_key(e.name);
    e.id = icao.empty() ? heliport_id(e.name) : icao;
    e.latitude = coordinate_text(field(row, "latitude_deg"));
    e.longitude = coordinate_text(field(row, "longitude_deg"));
    if (e.latitude.empty() || e.longitude.empty()) continue;  // a place without a position cannot be drawn
    double elevation = 0;
    // An unreadable elevation leaves the default of 0 and does not drop the entry.
    if (parse_number(field(row, "elevation_ft"), elevation)) e.elevation_ft = std::lround(elevation);
    // Heliports stop here with a fixed status and no runways or radios, as the validator requires
    // of them.
    if (heliport) {
      e.status = kHeliportStatus;
      heliports.push_back(std::move(e));
      continue;
    }
    // Takes the name as written in the table: in the capitalised one, any word "ba" would look
    // like a base abbreviation.
    e.status = is_military(field(row, "name"), field(row, "keywords")) ? kMilitary : kCivilOpen;

    auto [rb, re] = runways_of.equal_range(field(row, "id"));
    for (auto it = rb; it != re; ++it) {
      const auto& r = *it->second;
      if (field(r, "closed") == "1") continue;
      Designator low;
      Designator high;
      // Both ends must be numbered, so a strip with an identifier such as "H1" is left out.
      if (!parse_designator(field(r, "le_ident"), low) || !parse_designator(field(r, "he_ident"), high)) continue;
      // Opposite directions differ by 18, half of 36, and swap sides: 09L pairs with 27R.
      if (std::abs(low.number - high.number) != 18 || high.side != opposite_side(low.side)) continue;
      double length_ft = 0;
      double width_ft = 0;
      if (!parse_number(field(r, "length_ft"), length_ft) || !parse_number(field(r, "width_ft"), width_ft)) continue;
      const long length_m = std::lround(length_ft * 0.3048);
      const long width_m = std::lround(width_ft * 0.3048);
      const std::string surf = surface_text(field(r, "surface"));
      // The two ends go in together, since the validator reads the array two by two.
      e.runways.push_back({designator_text(low), length_m, width_m, surf});
      e.runways.push_back({designator_text(high), length_m, width_m, surf});
    }
    auto [fb, fe] = radios_of.equal_range(field(row, "id"));
    for (auto it = fb; it != fe; ++it) {
      const auto& f = *it->second;
      const std::string service = radio_service(field(f, "type"));
      const std::string frequency = frequency_text(field(f, "frequency_mhz"));
      if (service.empty() || frequency.empty()) continue;
      const std::string description = trim(field(f, "description"));
      // A frequency without a description takes the aerodrome's name as its callsign.
      e.radios.push_back({service, description.empty() ? e.name : description, frequency});
    }
    aerodromes.push_back(std::move(e));
  }

  // The folded key decides first; the exact name and then the id break ties, so that "É" and "E"
  // spellings have a fixed order.
  auto by_name = [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
  };
  std::sort(aerodromes.begin(), aerodromes.end(), by_name);
  std::sort(heliports.begin(), heliports.end(), by_name);

  // Two heliports of the same name would share an id: the later ones get a
  // number, so that every id stays a key.
  std::set<std::string> ids;
  // Aerodromes come first and so claim their ids before any heliport can.
  for (auto* group : {&aerodromes, &heliports}) {
    for (auto& e : *group) {
      if (!ids.insert(e.id).second) {
        // Tries 2, 3 and so on until an id is free, so a third heliport of the same name ends in
        // "-3". The candidate is entered into the set too, and later entries cannot take it.
        for (int n = 2;; ++n) {
          std::string candidate = e.id + "-" + std::to_string(n);
          if (ids.insert(candidate).second) {
            e.id = std::move(candidate);
            break;
          }
        }
      }
    }
  }

  const AiracCycle cycle = airac_cycle_of(data_date);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("source");
  w.string(kSource);
  w.key("airac_cycle");
  w.string(cycle.number);
  w.key("effective_from");
  w.string(cycle.effective_from);
  w.key("effective_to");
  w.string(cycle.effective_to);
  w.key("generated_at");
  w.string(data_date + "T00:00:00Z");
  w.key("aerodromes");
  w.begin_array();
  for (const auto& e : aerodromes) write_entry(w, e);
  for (const auto& e : heliports) write_entry(w, e);
  w.end_array();
  w.end_object();
  // The single line feed that validate_document requires at the end.
  out += '\n';
  return out;
}

namespace {

using json::BufferedValue;

// These accessors give null for a value of another type. A pointer they return leads into the
// parsed tree and is valid as long as that tree.
const BufferedValue::Object* as_object(const BufferedValue& v) { return std::get_if<BufferedValue::Object>(&v.v); }
const BufferedValue::Array* as_array(const BufferedValue& v) { return std::get_if<BufferedValue::Array>(&v.v); }
const std::string* as_text(const BufferedValue& v) { return std::get_if<std::string>(&v.v); }
bool is_number(const BufferedValue& v) {
  return std::holds_alternative<double>(v.v) || std::holds_alternative<uint64_t>(v.v) ||
         std::holds_alternative<int64_t>(v.v);
}
bool is_integer(const BufferedValue& v) {
  return std::holds_alternative<uint64_t>(v.v) || std::holds_alternative<int64_t>(v.v);
}

// The members of `v` when it is an object with exactly these names in this order.
const BufferedValue::Object* object_with(const BufferedValue& v, std::initializer_list<std::string_view> names) {
  // Once the size and each name match, callers may index the members by position without further
  // checks.
  const auto* o = as_object(v);
  if (o == nullptr || o->size() != names.size()) return nullptr;
  size_t i = 0;
  for (std::string_view n : names) {
    if ((*o)[i++].first != n) return nullptr;
  }
  return o;
}

// Demands the written form as well as the meaning: "9L" parses, but would be printed as "09L" and
// is therefore refused.
bool is_designator(const std::string& s) {
  Designator d;
  return s.size() >= 2 && s[0] >= '0' && s[0] <= '9' && parse_designator(s, d) && designator_text(d) == s;
}

bool is_frequency(const std::string& s) {
  if (s.size() != 7 || s[3] != '.') return false;
  for (size_t i = 0; i < 7; ++i) {
    if (i != 3 && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

// Outside strings the text holds no white space, and inside them no
// character is escaped as \u unless it is a control character.
std::string check_compact(std::string_view body) {
  bool in_string = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        if (i + 1 < body.size() && body[i + 1] == 'u') {
          const std::string hex(body.substr(i + 2, 4));
          // An escaped tab, 0009, passes; 00e9 is refused because é has to stand as its UTF-8
          // bytes.
          if (std::strtoul(hex.c_str(), nullptr, 16) >= 0x20) return "a character is escaped instead of written as UTF-8";
        }
        // Skips the character after the backslash, so an escaped quote does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return "white space between tokens";
    }
  }
  return std::string();
}

}  // namespace

// Returns the first fault found as a text, or an empty one when the document passes.
std::string validate_document(std::string_view document) {
  if (document.empty() || document.back() != '\n') return "the document does not end with a line feed";
  const std::string_view body = document.substr(0, document.size() - 1);
  if (body.find('\n') != std::string_view::npos) return "a line feed before the end";
  if (!is_valid_utf8(body)) return "the document is not UTF-8";
  // Works on the text before parsing, because spacing and the choice of escapes can no longer be
  // seen in the parsed values.
  if (auto fault = check_compact(body); !fault.empty()) return fault;

  auto parsed = json::parse_buffered(body);
  if (!parsed) return "not JSON: " + parsed.error().display();
  const auto* top = object_with(*parsed, {"source", "airac_cycle", "effective_from", "effective_to", "generated_at",
                                          "aerodromes"});
  if (top == nullptr) return "the top-level members are not those of the document, in order";
  for (size_t i = 0; i < 5; ++i) {
    if (as_text((*top)[i].second) == nullptr) return "top-level member " + (*top)[i].first + " is not a text";
  }
  const auto* entries = as_array((*top)[5].second);
  if (entries == nullptr) return "aerodromes is not an array";

  // The builder has no code that leads to macadam or bituminous mix; they are accepted for
  // documents made in another way. The empty text stands for an unknown surface.
  static const std::set<std::string> surfaces = {
      surface("rev\xC3\xAAtue", "paved"),
      surface("non rev\xC3\xAAtue", "not paved"),
      surface("b\xC3\xA9ton bitumineux", "bituminous concrete"),
      surface("gazon", "grass"),
      surface("macadam", "macadam"),
      surface("b\xC3\xA9ton", "concrete"),
      surface("enrob\xC3\xA9 bitumineux", "bituminous mix"),
      surface("asphalte", "asphalt"),
      std::string(),
  };
  static const std::set<std::string> services = {"APP", "TWR", "VDF", "A/A", "UDF", "ATIS", "AFIS", "PAR", "FIS", "SRE"};
  // Status, category, civil, military.
  struct StatusRule {
    std::string_view category;
    bool civil;
    bool military;
  };
  // Ties each status to its category and both flags. The mixed and private ones have both flags
  // false, so the flags are not simply opposites in every document.
  static const std::map<std::string, StatusRule> statuses = {
      {std::string(kCivilOpen), {"aerodrome", true, false}},
      {"Civil / Restreint", {"aerodrome", true, false}},
      {std::string(kMilitary), {"aerodrome", false, true}},
      {"Militaire / R\xC3\xA9serv\xC3\xA9 \xC3\xA0 l'Etat", {"aerodrome", false, true}},
      {"Mixte / Ouvert \xC3\xA0 la CAP", {"aerodrome", false, false}},
      {"Priv\xC3\xA9", {"aerodrome", false, false}},
      {"Transport public \xC3\xA0 la demande", {"heliport", true, false}},
      {std::string(kHeliportStatus), {"heliport", true, false}},
      {"R\xC3\xA9serv\xC3\xA9 aux administrations de l'Etat", {"heliport", true, false}},
      {"Circulation a\xC3\xA9rienne publique", {"heliport", true, false}},
  };

  std::set<std::string> ids;
  for (size_t n = 0; n < entries->size(); ++n) {
    const std::string where = "entry " + std::to_string(n);
    const auto* e = object_with((*entries)[n], {"id", "icao", "name", "category", "status", "civil", "military",
                                                "latitude", "longitude", "elevation_ft", "runways", "radios",
                                                "sections"});
    if (e == nullptr) return where + ": not the thirteen members in order";
    const std::string* id = as_text((*e)[0].second);
    if (id == nullptr || id->empty()) return where + ": id is not a text";
    if (!ids.insert(*id).second) return where + ": id " + *id + " is not unique";
    const std::string* icao = as_text((*e)[1].second);
    if (icao == nullptr && !(*e)[1].second.is_null()) return where + ": icao is neither a text nor null";
    // With an ICAO code the id must repeat it; without one it must carry the heliport prefix.
    if (icao != nullptr && *icao != *id) return where + ": the id is not the ICAO indicator";
    if (icao == nullptr && id->rfind("H-", 0) != 0) return where + ": an id without ICAO indicator lacks H-";
    if (as_text((*e)[2].second) == nullptr) return where + ": name is not a text";
    const std::string* category = as_text((*e)[3].second);
    const std::string* status = as_text((*e)[4].second);
    if (category == nullptr || status == nullptr) return where + ": category or status is not a text";
    auto rule = statuses.find(*status);
    if (rule == statuses.end() || rule->second.category != *category) return where + ": unknown status " + *status;
    const bool* civil = std::get_if<bool>(&(*e)[5].second.v);
    const bool* military = std::get_if<bool>(&(*e)[6].second.v);
    if (civil == nullptr || military == nullptr || *civil != rule->second.civil ||
        *military != rule->second.military) {
      return where + ": civil and military flags do not follow the status";
    }
    if (!is_number((*e)[7].second) || !is_number((*e)[8].second)) return where + ": coordinates are not numbers";
    if (!is_integer((*e)[9].second)) return where + ": elevation_ft is not an integer";

    const auto* rws = as_array((*e)[10].second);
    const auto* radios = as_array((*e)[11].second);
    const auto* sections = as_array((*e)[12].second);
    if (rws == nullptr || radios == nullptr || sections == nullptr) return where + ": runways, radios or sections";
    if (*category == "heliport" && (!rws->empty() || !radios->empty() || !sections->empty())) {
      return where + ": a heliport with runways, radios or sections";
    }
    if (rws->size() % 2 != 0) return where + ": runway ends do not come in pairs";
    for (size_t r = 0; r < rws->size(); r += 2) {
      const auto* a = object_with((*rws)[r], {"designator", "length_m", "width_m", "surface"});
      const auto* b = object_with((*rws)[r + 1], {"designator", "length_m", "width_m", "surface"});
      if (a == nullptr || b == nullptr) return where + ": a runway end's members";
      const std::string* da = as_text((*a)[0].second);
      const std::string* db = as_text((*b)[0].second);
      if (da == nullptr || db == nullptr || !is_designator(*da) || !is_designator(*db)) {
        return where + ": a runway designator";
      }
      Designator pa;
      Designator pb;
      // The results need no check, as is_designator has already parsed both texts.
      parse_designator(*da, pa);
      parse_designator(*db, pb);
      if (std::abs(pa.number - pb.number) != 18 || pb.side != opposite_side(pa.side)) {
        return where + ": runway ends " + *da + " and " + *db + " are not opposite";
      }
      // Members 1 and 2 are length and width. Only the unsigned alternative is accepted, so a
      // negative or fractional value fails.
      for (size_t m = 1; m < 3; ++m) {
        const auto* la = std::get_if<uint64_t>(&(*a)[m].second.v);
        const auto* lb = std::get_if<uint64_t>(&(*b)[m].second.v);
        if (la == nullptr || lb == nullptr) return where + ": runway length or width is not a whole number";
        if (*la != *lb) return where + ": the two runway ends differ";
      }
      const std::string* surf = as_text((*a)[3].second);
      const std::string* surf_b = as_text((*b)[3].second);
      if (surf == nullptr || surfaces.count(*surf) == 0) return where + ": unknown runway surface";
      if (surf_b == nullptr || *surf_b != *surf) return where + ": the two runway ends differ";
    }
    for (const auto& radio : *radios) {
      const auto* o = object_with(radio, {"service", "callsign", "frequency"});
      if (o == nullptr) return where + ": a radio's members";
      const std::string* service = as_text((*o)[0].second);
      const std::string* frequency = as_text((*o)[2].second);
      if (service == nullptr || services.count(*service) == 0) return where + ": unknown radio service";
      if (as_text((*o)[1].second) == nullptr) return where + ": a radio callsign";
      if (frequency == nullptr || !is_frequency(*frequency)) return where + ": a radio frequency";
    }
    // Each section holds a title and a list of two-text arrays. The builder writes none, but an
    // aerodrome may have them.
    for (const auto& section : *sections) {
      const auto* o = object_with(section, {"title", "fields"});
      if (o == nullptr || as_text((*o)[0].second) == nullptr || as_array((*o)[1].second) == nullptr) {
        return where + ": a section's members";
      }
      for (const auto& pair : *as_array((*o)[1].second)) {
        const auto* p = as_array(pair);
        if (p == nullptr || p->size() != 2 || as_text((*p)[0]) == nullptr || as_text((*p)[1]) == nullptr) {
          return where + ": a section field is not a pair of texts";
        }
      }
    }
  }
  return std::string();
}

}  // namespace brelmor::aerodromes
