/*
 * Serves a fixed list of French coastal stations as JSON. Three constant tables hold the rows, one
 * table for each category; a row does not name its category, which is given when the tables are
 * turned into Station values. Those values are then written out as one array, where a detail that
 * a station lacks is left out. Nothing here reads or changes the application's state, so the
 * answer is the same for each request.
 */
#include "brelmor/client/handlers/infrastructures.h"

#include "brelmor/core/json/writer.h"

namespace brelmor::client::handlers {

namespace {

// From data/coastal-stations.json (sources in data/coastal-stations-sources.md).
constexpr StationRow kCrossRows[] = {
    {"CROSS-GRISNEZ", "CROSS Gris-Nez (MRCC France)", 50.871, 1.5833, "VHF 16 / 79 / 67", "+33 3 21 87 21 87", "MRCC France - Surveillance internationale Pas-de-Calais"},
    {"CROSS-JOBOURG", "CROSS Jobourg", 49.6851, -1.91, "VHF 16 / 79", "+33 2 33 52 16 16", "MRCC Manche centrale - de la baie du Mont-Saint-Michel au cap d'Antifer"},
    {"CROSS-CORSEN", "CROSS Corsen", 48.4128, -4.7956, "VHF 16 / 79", "+33 2 98 89 31 31", "MRCC Manche Ouest et Iroise - surveillance du DST d'Ouessant"},
    {"CROSS-ETEL", "CROSS Étel", 47.6566, -3.2013, "VHF 16 / 79", "+33 2 97 55 35 35", "MRCC Atlantique - de la pointe de Penmarc'h à la frontière espagnole"},
    {"CROSS-MED", "CROSS Med (La Garde)", 43.1043, 5.9914, "VHF 16 / 79", "+33 4 94 61 16 16", "MRCC Méditerranée - façade méditerranéenne française"},
    {"CROSS-CORSE", "Antenne CROSS Corse (Aspretto)", 41.928, 8.761, "VHF 16", "+33 4 95 20 13 63", "Antenne territoriale Corse du CROSS Med"},
};
// The fields go by position: id, name, latitude, longitude, VHF channel, telephone, details.
// Latitude and longitude are both plain numbers, so swapping them would still compile and put the
// station elsewhere. The coordinates are decimal degrees, negative to the west of Greenwich, as
// for Brest at about -4.5. No row here has a telephone, so the nullptr before the details must
// stay to keep the later field in its place.
constexpr StationRow kSemaphoreRows[] = {
    {"SEM-DUNKERQUE", "Sémaphore de Dunkerque", 51.0483, 2.375, "VHF 16", nullptr, "Marine Nationale - Mer du Nord"},
    {"SEM-GRISNEZ", "Sémaphore du Cap Gris-Nez", 50.8706, 1.5844, "VHF 16", nullptr, "Marine Nationale - Pas-de-Calais"},
    {"SEM-DIEPPE", "Sémaphore de Dieppe", 49.9325, 1.0888, "VHF 16", nullptr, "Marine Nationale - Manche Est"},
    {"SEM-FECAMP", "Sémaphore de Fécamp", 49.7663, 0.3742, "VHF 16", nullptr, "Marine Nationale - Côte d'Albâtre"},
    {"SEM-LAHEVE", "Sémaphore de La Hève (Le Havre)", 49.509, 0.0712, "VHF 16", nullptr, "Marine Nationale - Estuaire de la Seine"},
    {"SEM-BARFLEUR", "Sémaphore de Barfleur (Gatteville)", 49.697, -1.2653, "VHF 16", nullptr, "Marine Nationale - Raz de Barfleur"},
    {"SEM-JOBOURG", "Sémaphore de Jobourg", 49.68, -1.94, "VHF 16", nullptr, "Marine Nationale - Raz Blanchard"},
    {"SEM-FLAMANVILLE", "Sémaphore de Flamanville", 49.5229, -1.8824, "VHF 16", nullptr, "Marine Nationale - Anse de Vauville"},
    {"SEM-BREHAT", "Sémaphore de Bréhat", 48.8552, -3.0045, "VHF 16", nullptr, "Marine Nationale - Baie de Saint-Brieuc"},
    {"SEM-PLOUMANACH", "Sémaphore de Ploumanac'h", 48.8258, -3.4732, "VHF 16", nullptr, "Marine Nationale - Sept-Îles"},
    {"SEM-ILEDEBATZ", "Sémaphore de l'Île de Batz", 48.7463, -4.0118, "VHF 16", nullptr, "Marine Nationale - Baie de Morlaix"},
    {"SEM-ILEVIERGE", "Sémaphore de l'Île Vierge", 48.6388, -4.5671, "VHF 16", nullptr, "Marine Nationale - Côte des Abers"},
    {"SEM-PORTZIC", "Sémaphore du Portzic (Brest)", 48.3583, -4.534, "VHF 16", nullptr, "Marine Nationale - Goulet de Brest"},
    {"SEM-STMATHIEU", "Sémaphore de Saint-Mathieu", 48.33, -4.7717, "VHF 16", nullptr, "Marine Nationale - Iroise"},
    {"SEM-TOULINGUET", "Sémaphore du Toulinguet (Camaret)", 48.2833, -4.6333, "VHF 16", nullptr, "Marine Nationale - Entrée du Goulet de Brest"},
    {"SEM-BECDU-RAZ", "Sémaphore du Bec du Raz", 48.0388, -4.732, "VHF 16", nullptr, "Marine Nationale - Raz de Sein"},
    {"SEM-PENMARCH", "Sémaphore de Penmarc'h (Eckmühl)", 47.7975, -4.3748, "VHF 16", nullptr, "Marine Nationale - Baie d'Audierne"},
    {"SEM-LESCONIL", "Sémaphore de Lesconil", 47.7975, -4.214, "VHF 16", nullptr, "Marine Nationale - Archipel des Glénan"},
    {"SEM-GROIX", "Sémaphore de Beg Melen (Groix)", 47.6523, -3.5023, "VHF 16", nullptr, "Marine Nationale - Coureau de Groix"},
    {"SEM-QUIBERON", "Sémaphore de Saint-Julien (Quiberon)", 47.495, -3.1267, "VHF 16", nullptr, "Marine Nationale - Baie de Quiberon"},
    {"SEM-HOEDIC", "Sémaphore d'Hoëdic", 47.34, -2.876, "VHF 16", nullptr, "Marine Nationale - Mor Braz"},
    {"SEM-CROCISIC", "Sémaphore du Croisic", 47.299, -2.554, "VHF 16", nullptr, "Marine Nationale - Estuaire de la Loire"},
    {"SEM-PIRIAC", "Sémaphore de Piriac", 47.3742, -2.5594, "VHF 16", nullptr, "Marine Nationale - Estuaire de la Vilaine"},
    {"SEM-YEU", "Sémaphore de la Pointe des Corbeaux (Yeu)", 46.6937, -2.3302, "VHF 16", nullptr, "Marine Nationale - Île d'Yeu"},
    {"SEM-BALEINES", "Sémaphore des Baleines (Île de Ré)", 46.2444, -1.5603, "VHF 16", nullptr, "Marine Nationale - Pertuis Breton"},
    {"SEM-CHASSIRON", "Sémaphore de Chassiron (Oléron)", 46.0468, -1.4117, "VHF 16", nullptr, "Marine Nationale - Pertuis d'Antioche"},
    {"SEM-CAPFERRET", "Sémaphore du Cap Ferret", 44.6317, -1.2483, "VHF 16", nullptr, "Marine Nationale - Bassin d'Arcachon"},
    {"SEM-SOCOA", "Sémaphore de Socoa (Saint-Jean-de-Luz)", 43.3945, -1.6865, "VHF 16", nullptr, "Marine Nationale - Côte basque"},
    {"SEM-CAPBEAR", "Sémaphore du Cap Béar (Port-Vendres)", 42.5167, 3.135, "VHF 16", nullptr, "Marine Nationale - Côte Vermeille"},
    {"SEM-CAPLEUCATE", "Sémaphore du Cap Leucate", 42.9183, 3.0617, "VHF 16", nullptr, "Marine Nationale - Golfe du Lion"},
    {"SEM-SETE", "Sémaphore de Sète (Mont Saint-Clair)", 43.3973, 3.6922, "VHF 16", nullptr, "Marine Nationale - Golfe du Lion"},
    {"SEM-ESPIGUETTE", "Sémaphore de l'Espiguette", 43.4878, 4.1405, "VHF 16", nullptr, "Marine Nationale - Golfe d'Aigues-Mortes"},
    {"SEM-COURONNE", "Sémaphore de La Couronne (Martigues)", 43.3317, 5.0533, "VHF 16", nullptr, "Marine Nationale - Golfe de Fos"},
    {"SEM-BECDAIGLE", "Sémaphore du Bec de l'Aigle (La Ciotat)", 43.1733, 5.574, "VHF 16", nullptr, "Marine Nationale - Baie de La Ciotat"},
    {"SEM-CEPET", "Sémaphore du Cap Cépet (Saint-Mandrier)", 43.0793, 5.9408, "VHF 16", nullptr, "Marine Nationale - Rade de Toulon"},
    {"SEM-PORQUEROLLES", "Sémaphore de Porquerolles", 43.0002, 6.2268, "VHF 16", nullptr, "Marine Nationale - Îles d'Hyères"},
    {"SEM-CAMARAT", "Sémaphore du Cap Camarat (Ramatuelle)", 43.2005, 6.6745, "VHF 16", nullptr, "Marine Nationale - Golfe de Saint-Tropez"},
    {"SEM-DRAMONT", "Sémaphore du Dramont (Saint-Raphaël)", 43.4143, 6.8527, "VHF 16", nullptr, "Marine Nationale - Estérel"},
    {"SEM-CAPFERRAT", "Sémaphore du Cap Ferrat", 43.6875, 7.3292, "VHF 16", nullptr, "Marine Nationale - Nice - frontière italienne"},
    {"SEM-BONIFACIO", "Sémaphore de Pertusato (Bonifacio)", 41.3748, 9.1783, "VHF 16", nullptr, "Marine Nationale - Bouches de Bonifacio"},
    {"SEM-CHIAPPA", "Sémaphore de La Chiappa (Porto-Vecchio)", 41.5948, 9.3632, "VHF 16", nullptr, "Marine Nationale - Golfe de Porto-Vecchio"},
    {"SEM-SAGRO", "Sémaphore du Cap Sagro (Brando)", 42.802, 9.497, "VHF 16", nullptr, "Marine Nationale - Cap Corse"},
};
// The VHF channel and the telephone are each optional here. The air bases and the Lorient commando
// base have neither, so their JSON goes from the longitude straight to the details; Toulon is the
// one row with both.
constexpr StationRow kNavalBaseRows[] = {
    {"BASE-BREST", "Base Navale de Brest", 48.38, -4.495, "VHF 12 / 16", nullptr, "Préfecture maritime Atlantique, FOST, Escadre de l'Atlantique"},
    {"BASE-TOULON", "Base Navale de Toulon", 43.1133, 5.8981, "VHF 12 / 16", "+33 4 22 42 75 42", "Préfecture maritime de la Méditerranée, port d'attache du porte-avions"},
    {"BASE-CHERBOURG", "Base Navale de Cherbourg", 49.6539, -1.64, "VHF 12 / 16", nullptr, "Préfecture maritime de la Manche et de la mer du Nord"},
    {"BASE-LANNBIHOUE", "BAN Lann-Bihoué (Lorient)", 47.76, -3.44, nullptr, nullptr, "Base d'Aéronautique Navale - Patrouille maritime Atlantique 2"},
    {"BASE-LANVEOC", "BAN Lanvéoc-Poulmic", 48.2817, -4.445, nullptr, nullptr, "Base d'Aéronautique Navale - Hélicoptères de sauvetage et de lutte anti-sous-marine"},
    {"BASE-LANDIVISIAU", "BAN Landivisiau", 48.5303, -4.1516, nullptr, nullptr, "Base d'Aéronautique Navale - Aviation de chasse embarquée (Rafale Marine)"},
    {"BASE-LORIENT-FUSIL", "FORFUSCO Lorient (Fusiliers & Commandos)", 47.753, -3.356, nullptr, nullptr, "Force maritime des fusiliers marins et commandos"},
    {"BASE-BAYONNE", "Base Navale de Bayonne (Adour)", 43.51, -1.51, "VHF 16", nullptr, "Surveillance côtière et soutien Golfe de Gascogne"},
};

// Building a std::string from a null pointer is undefined behaviour, so null has to be caught
// first. Null becomes an absent value, while an empty string would stay a present one and still be
// written to the JSON.
std::optional<std::string> optional_text(const char* s) {
  if (s == nullptr) return std::nullopt;
  return std::string(s);
}

}  // namespace

// These names go out as the "category" values of the JSON, so changing one changes what clients of
// the route receive. The switch has no default, which lets a compiler warn when a new enumerator
// has no case.
std::string_view station_category_name(StationCategory c) {
  switch (c) {
    case StationCategory::cross_mrcc:
      return "cross_mrcc";
    case StationCategory::semaphore:
      return "semaphore";
    case StationCategory::naval_base:
      return "naval_base";
  }
  // Reached only by a value outside the three cases, such as one made by a cast; it keeps the
  // function from ending without a result.
  return "semaphore";
}

// The category comes from the caller because the row has no field for it. The values are given by
// position and the category stands third, between the name and the latitude, unlike in the row,
// where the latitude follows the name directly. The three fields that may be null pass through
// optional_text.
Station station_from_row(const StationRow& row, StationCategory category) {
  return Station{row.id,
                 row.name,
                 category,
                 row.latitude,
                 row.longitude,
                 optional_text(row.vhf_channel),
                 optional_text(row.telephone),
                 optional_text(row.details)};
}

// The order of the loops is the order of the answer: first the 6 CROSS rows, then the 42
// semaphores, then the 8 naval bases, 56 stations in all. Each loop must pair its table with the
// matching category, since nothing in a row would show a mix-up.
std::vector<Station> built_in_stations() {
  std::vector<Station> out;
  for (const auto& r : kCrossRows) out.push_back(station_from_row(r, StationCategory::cross_mrcc));
  for (const auto& r : kSemaphoreRows) out.push_back(station_from_row(r, StationCategory::semaphore));
  for (const auto& r : kNavalBaseRows) out.push_back(station_from_row(r, StationCategory::naval_base));
  return out;
}

// The writer appends to out as the calls are made, so each key must come right before its value
// and each begin needs its end. The caller keeps ownership of the stations, which are only read.
// An empty span gives an empty array.
std::string stations_json(std::span<const Station> stations) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  for (const auto& s : stations) {
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("name");
    w.string(s.name);
    w.key("category");
    w.string(station_category_name(s.category));
    w.key("latitude");
    w.number(s.latitude);
    w.key("longitude");
    w.number(s.longitude);
    // An absent value drops the key as well, rather than writing null, so a reader must test
    // whether the key is there. The semaphore of Dieppe, for example, has "vhf_channel" and
    // "details" but no "telephone".
    if (s.vhf_channel) {
      w.key("vhf_channel");
      w.string(*s.vhf_channel);
    }
    if (s.telephone) {
      w.key("telephone");
      w.string(*s.telephone);
    }
    if (s.details) {
      w.key("details");
      w.string(*s.details);
    }
    w.end_object();
  }
  w.end_array();
  return out;
}

http::Response infrastructures_handler() {
  // The list is built anew for each request and kept in a local, because stations_json only looks
  // at it through a span.
  const auto stations = built_in_stations();
  return http::json_response(http::beast_http::status::ok, stations_json(stations));
}

}  // namespace brelmor::client::handlers
