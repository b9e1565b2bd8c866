// The rules of the aerodrome document's generator and its validator, on
// small tables made here.
#include "aerodrome_document.h"

#include <gtest/gtest.h>

namespace brelmor::aerodromes {
namespace {

// The no-break space U+00A0 in UTF-8. It looks like a plain space in output, so it is spelled in
// bytes.
const std::string kNbsp = "\xC2\xA0";

TEST(AerodromeCsv, QuotedFieldsMayHoldCommasQuotesAndLineBreaks) {
  // The input mixes both line endings, doubles the quotes inside a quoted field and has a blank
  // line, which must not become a row.
  CsvTable t = parse_csv("a,b,c\r\n1,\"x, \"\"y\"\"\nz\",\n\n2,,3\n");
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[0]["b"], "x, \"y\"\nz");
  EXPECT_EQ(t.rows[0]["c"], "");
  EXPECT_EQ(t.rows[1]["c"], "3");
  // A quote still open at the end of the input is an error, not a field that ends there.
  EXPECT_THROW(parse_csv("a\n\"open"), std::runtime_error);
}

TEST(AerodromeRules, NamesIdsStatusesSurfacesRadiosAndNumbers) {
  // Accented letters and the ligature change as whole UTF-8 characters; the apostrophe and spaces
  // stay.
  EXPECT_EQ(to_capitals("A\xC3\xA9rodrome d'Al\xC3\xA8s \xC5\x93uvre"), "A\xC3\x89RODROME D'AL\xC3\x88S \xC5\x92UVRE");
  EXPECT_EQ(heliport_id("ABBEVILLE CENTRE HOSPITALIER"), "H-ABBEVILLE-CENTRE-HOSPITALIER");
  // Each run of other characters, accented letters included, becomes one hyphen, and hyphens at
  // either end are dropped. The first letter therefore vanishes and the one inside the second word
  // splits it.
  EXPECT_EQ(heliport_id("  \xC3\x89VREUX -- H\xC3\x94PITAL  "), "H-VREUX-H-PITAL");

  struct Military {
    const char* name;
    const char* keywords;
    bool military;
  };
  // BA counts with its number joined or apart, but not as the beginning of a longer word such as
  // BALE. Either the name or the keywords can decide.
  for (const auto& m : {Military{"Avord (BA 702) Air Base", "", true}, Military{"Istres", "BA125, Istres", true},
                        Military{"Landivisiau", "BAN Landivisiau", true}, Military{"Hyeres", "Naval Air Station", true},
                        Military{"Camp", "military field", true}, Military{"Bale", "BALE Mulhouse", false},
                        Military{"Brest Bretagne Airport", "", false}}) {
    EXPECT_EQ(is_military(m.name, m.keywords), m.military) << m.name;
  }

  EXPECT_EQ(surface_text("ASP"), "asphalte" + kNbsp + "/" + kNbsp + "asphalt");
  EXPECT_EQ(surface_text("Grass - Herbe"), "gazon" + kNbsp + "/" + kNbsp + "grass");
  EXPECT_EQ(surface_text("CON"), "b\xC3\xA9ton" + kNbsp + "/" + kNbsp + "concrete");
  EXPECT_EQ(surface_text("Not paved"), "non rev\xC3\xAAtue" + kNbsp + "/" + kNbsp + "not paved");
  // An unknown surface gives an empty text, not the code itself.
  EXPECT_EQ(surface_text("UNK"), "");

  // The type is matched in any case, and a service the document does not carry, such as GND, gives
  // an empty text.
  EXPECT_EQ(radio_service("CTAF"), "A/A");
  EXPECT_EQ(radio_service("twr"), "TWR");
  EXPECT_EQ(radio_service("GND"), "");
  // Frequencies always show three decimals, so zeros are added or dropped: 123.5 becomes 123.500
  // and 121.3050 becomes 121.305.
  EXPECT_EQ(frequency_text("123.5"), "123.500");
  EXPECT_EQ(frequency_text("121.3050"), "121.305");
  EXPECT_EQ(frequency_text("99.1"), "");
  // Coordinates keep at most six decimals and lose trailing zeros; text that is no number gives an
  // empty result.
  EXPECT_EQ(coordinate_text("44.17472222"), "44.174722");
  EXPECT_EQ(coordinate_text("-1.50000"), "-1.5");
  EXPECT_EQ(coordinate_text("3"), "3");
  EXPECT_EQ(coordinate_text("x"), "");
}

TEST(AerodromeRules, AiracCycleOfADate) {
  struct Case {
    const char* date;
    const char* number;
    const char* from;
    const char* to;
  };
  // A cycle lasts 28 days and its last day is included: 2025-01-23 plus 27 days is 2025-02-19. The
  // number takes the year in which the cycle starts, so 2025-01-22 still belongs to 13/24.
  for (const auto& c : {Case{"2025-02-04", "01/25", "2025-01-23", "2025-02-19"},
                        Case{"2025-01-22", "13/24", "2024-12-26", "2025-01-22"},
                        Case{"2024-01-25", "01/24", "2024-01-25", "2024-02-21"}}) {
    const AiracCycle a = airac_cycle_of(c.date);
    EXPECT_EQ(a.number, c.number) << c.date;
    EXPECT_EQ(a.effective_from, c.from) << c.date;
    EXPECT_EQ(a.effective_to, c.to) << c.date;
  }
}

// Row 1 carries the date the document and its cycle are built from. Row 2 has no elevation, which
// becomes 0. Row 3 is left out for want of a code and row 6 because it is closed, code or not.
// Rows 4 and 5 share a name, so the second id gets the suffix -2.
const char* kAirports =
    "id,ident,type,name,latitude_deg,longitude_deg,elevation_ft,keywords,last_updated,icao_code\n"
    "1,LFZZ,small_airport,Zulu Field,45.1234567,1.5,100,,2025-02-04T10:00:00+00:00,LFZZ\n"
    "2,LFAA,medium_airport,\xC3\x89tretat Air Base,46,-2.25,,,2024-01-01T00:00:00+00:00,LFAA\n"
    "3,FR-1,small_airport,No Code Field,46,2,10,,2024-01-01,\n"
    "4,FR-2,heliport,Centre Hospitalier,47,3,5,,2024-01-01,\n"
    "5,FR-3,heliport,Centre Hospitalier,47,3,5,,2024-01-01,\n"
    "6,FR-4,closed,Old Field,47,3,5,,2024-01-01,LFOO\n";
// Only rows 10 and 11 survive. In row 12 the ends are not opposite, as 04 faces 22 and not 24; row
// 13 is closed, row 14 has no width and row 15 has no second end. Feet become whole metres: 3280 *
// 0.3048 = 999.7 gives 1000, and 98 gives 30.
const char* kRunways =
    "id,airport_ref,length_ft,width_ft,surface,closed,le_ident,he_ident\n"
    "10,1,3280,98,ASP,0,9,27\n"
    "11,1,1000,50,GRS,0,04L,22R\n"
    "12,1,1000,50,GRS,0,04,24\n"
    "13,1,1000,50,GRS,1,05,23\n"
    "14,1,1000,,GRS,0,06,24\n"
    "15,1,1000,50,GRS,0,H1,\n";
// The CTAF row has no description, so its callsign falls back to the airport's name. The GND row
// is dropped.
const char* kFrequencies =
    "id,airport_ref,type,description,frequency_mhz\n"
    "20,1,TWR,ZULU Tour,118.1\n"
    "21,1,CTAF,,123.5\n"
    "22,1,GND,ZULU Sol,121.9\n";

TEST(AerodromeDocumentBuild, SmallTablesGiveTheExpectedDocument) {
  const std::string doc = build_document(parse_csv(kAirports), parse_csv(kRunways), parse_csv(kFrequencies));
  // The generator's output must pass the validator, which is kept in step with it by this check.
  EXPECT_EQ(validate_document(doc), "");
  const std::string sep = kNbsp + "/" + kNbsp;
  const std::string expected =
      "{\"source\":\"OurAirports (domaine public), statut estim\xC3\xA9\",\"airac_cycle\":\"01/25\","
      "\"effective_from\":\"2025-01-23\",\"effective_to\":\"2025-02-19\",\"generated_at\":\"2025-02-04T00:00:00Z\","
      "\"aerodromes\":["
      "{\"id\":\"LFAA\",\"icao\":\"LFAA\",\"name\":\"\xC3\x89TRETAT AIR BASE\",\"category\":\"aerodrome\","
      "\"status\":\"Militaire / Restreint\",\"civil\":false,\"military\":true,\"latitude\":46,\"longitude\":-2.25,"
      "\"elevation_ft\":0,\"runways\":[],\"radios\":[],\"sections\":[]},"
      "{\"id\":\"LFZZ\",\"icao\":\"LFZZ\",\"name\":\"ZULU FIELD\",\"category\":\"aerodrome\","
      "\"status\":\"Civil / Ouvert \xC3\xA0 la CAP\",\"civil\":true,\"military\":false,\"latitude\":45.123457,"
      "\"longitude\":1.5,\"elevation_ft\":100,\"runways\":["
      "{\"designator\":\"09\",\"length_m\":1000,\"width_m\":30,\"surface\":\"asphalte" + sep + "asphalt\"},"
      "{\"designator\":\"27\",\"length_m\":1000,\"width_m\":30,\"surface\":\"asphalte" + sep + "asphalt\"},"
      "{\"designator\":\"04L\",\"length_m\":305,\"width_m\":15,\"surface\":\"gazon" + sep + "grass\"},"
      "{\"designator\":\"22R\",\"length_m\":305,\"width_m\":15,\"surface\":\"gazon" + sep + "grass\"}],"
      "\"radios\":[{\"service\":\"TWR\",\"callsign\":\"ZULU Tour\",\"frequency\":\"118.100\"},"
      "{\"service\":\"A/A\",\"callsign\":\"ZULU FIELD\",\"frequency\":\"123.500\"}],\"sections\":[]},"
      "{\"id\":\"H-CENTRE-HOSPITALIER\",\"icao\":null,\"name\":\"CENTRE HOSPITALIER\",\"category\":\"heliport\","
      "\"status\":\"Usage restreint\",\"civil\":true,\"military\":false,\"latitude\":47,\"longitude\":3,"
      "\"elevation_ft\":5,\"runways\":[],\"radios\":[],\"sections\":[]},"
      "{\"id\":\"H-CENTRE-HOSPITALIER-2\",\"icao\":null,\"name\":\"CENTRE HOSPITALIER\",\"category\":\"heliport\","
      "\"status\":\"Usage restreint\",\"civil\":true,\"military\":false,\"latitude\":47,\"longitude\":3,"
      "\"elevation_ft\":5,\"runways\":[],\"radios\":[],\"sections\":[]}]}\n";
  // Comparing the whole text also fixes the member order, the absence of white space and the final
  // line feed. Each runway appears twice, once per end, and the heliports follow the aerodromes.
  EXPECT_EQ(doc, expected);
}

TEST(AerodromeValidator, NamesTheFirstFault) {
  const std::string good = build_document(parse_csv(kAirports), parse_csv(kRunways), parse_csv(kFrequencies));
  // The unchanged document has to pass, or the rejections below would prove nothing.
  ASSERT_EQ(validate_document(good), "");
  const std::string sep = kNbsp + "/" + kNbsp;
  struct Case {
    const char* what;
    std::string from;
    std::string to;
  };
  // Each case breaks one rule and leaves related members in agreement where it can. The repeated
  // id, for example, changes icao along with id, so the two still match.
  const Case cases[] = {
      {"two final line feeds", "]}\n", "]}\n\n"},
      {"white space", "\"civil\":true", "\"civil\": true"},
      {"escaped letter", "\xC3\x89TRETAT", "\\u00c9TRETAT"},
      {"plain spaces in a surface", "asphalte" + sep + "asphalt", "asphalte / asphalt"},
      {"runway ends not opposite", "\"designator\":\"27\"", "\"designator\":\"26\""},
      {"member order", "\"civil\":true,\"military\":false,\"latitude\":45",
       "\"military\":false,\"civil\":true,\"latitude\":45"},
      {"repeated id", "\"id\":\"LFZZ\",\"icao\":\"LFZZ\"", "\"id\":\"LFAA\",\"icao\":\"LFAA\""},
      {"flags against the status", "\"civil\":false,\"military\":true", "\"civil\":true,\"military\":true"},
      {"frequency form", "\"118.100\"", "\"118.1\""},
      {"runway ends of different lengths", "\"designator\":\"27\",\"length_m\":1000", "\"designator\":\"27\",\"length_m\":999"},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh copy, so faults do not add up.
    std::string bad = good;
    const size_t at = bad.find(c.from);
    // Without this check, a change in the generated text could leave a case with nothing to
    // replace.
    ASSERT_NE(at, std::string::npos) << c.what;
    bad.replace(at, c.from.size(), c.to);
    // Only the first match was replaced, and any fault text will do; its wording is not compared.
    EXPECT_NE(validate_document(bad), "") << c.what;
  }
}

}  // namespace
}  // namespace brelmor::aerodromes
