// AIS decoding throughput on one core, and the same corpus through Debian's
// gpsdecode for comparison.
//
// The corpus is built here from public sample sentences: one-sentence
// messages of types 1, 4, 18, 19 and 24, two-sentence type 5 messages (their
// sequence ids cycling), the simulator's type 1 reports, and 5 % of the lines
// with a wrong checksum. Prints:
//   BENCH ais_decode <n> sentences/s
//   BENCH ais_decode_vs_gpsdecode <ratio> ratio
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "brelmor/nmea/ais_message.h"
#include "brelmor/nmea/ais_sentence.h"
#include "brelmor/nmea/fragment_map.h"
#include "brelmor/nmea/sentence.h"
#include "brelmor/nmea/simulator.h"

namespace {

using namespace brelmor::nmea;

constexpr std::size_t kSentences = 1'000'000;

struct Corpus {
  std::string text;                     // every line, each ended by "\n"
  std::vector<std::string_view> lines;  // views into text, without "\n"
};

Corpus build_corpus() {
  const std::vector<std::string> singles = {
      "!AIVDM,1,1,,B,177KQJ5000G?tO`K>RA1wUbN0TKH,0*5C",
      "!AIVDM,1,1,,A,B52K>;h00Fc>jpUlNV@ikwpUoP06,0*4C",
      "!AIVDM,1,1,,B,C5N3SRgPEnJGEBT>NhWAwwo862PaLELTBJ:V00000000S0D:R220,0*0B",
      "!AIVDM,1,1,,A,H42O55i18tMET00000000000000,2*6D",
      "!AIVDM,1,1,,A,H42O55lti4hhhilD3nink000?050,0*40",
      "!AIVDM,1,1,,A,403OviQuMGCqWrRO9>E6fE700@GO,0*4D",
  };
  std::vector<std::string> simulated;
  Simulator sim;
  for (int i = 0; i < 20; ++i) {
    auto lines = sim.tick(false, true);
    simulated.insert(simulated.end(), lines.begin(), lines.end());
  }
  const std::string type5_first =
      "AIVDM,2,1,%,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0";
  const std::string type5_second = "AIVDM,2,2,%,A,88888888880,2";

  std::vector<std::string> out;
  out.reserve(kSentences + 1);
  std::mt19937 rng(5);
  int sequence = 0;
  while (out.size() < kSentences) {
    unsigned pick = rng() % 10;
    if (pick < 2) {
      // A two-sentence message, sequence ids 0..9 in turn.
      for (const std::string* part : {&type5_first, &type5_second}) {
        std::string body = *part;
        body[body.find('%')] = static_cast<char>('0' + sequence);
        out.push_back(wrap_sentence("!" + body));
      }
      sequence = (sequence + 1) % 10;
    } else if (pick < 4) {
      out.push_back(simulated[rng() % simulated.size()]);
    } else {
      out.push_back(singles[rng() % singles.size()]);
    }
  }
  out.resize(kSentences);
  // 5 % of the lines get a wrong checksum.
  for (std::size_t i = 0; i < out.size(); i += 20) {
    std::string& line = out[(i + rng() % 20) % out.size()];
    char& last = line.back();
    last = last == '0' ? '1' : '0';
  }
  Corpus c;
  for (const auto& line : out) {
    c.text += line;
    c.text += '\n';
  }
  std::size_t start = 0;
  for (const auto& line : out) {
    c.lines.emplace_back(c.text.data() + start, line.size());
    start += line.size() + 1;
  }
  return c;
}

const Corpus& corpus() {
  static const Corpus c = build_corpus();
  return c;
}

// What the line processor does for each line of the AIS path, short of
// touching the track map: read, reassemble, decode.
uint64_t decode_all(const std::vector<std::string_view>& lines, std::size_t& decoded) {
  FragmentMap map;
  uint64_t checksum = 0;
  decoded = 0;
  for (std::string_view line : lines) {
    auto s = parse_ais_sentence(line);
    if (!s) continue;
    // The map reads the time only for fragments of multi-sentence messages,
    // so the clock is read only for those.
    auto now = s->count == 1 ? FragmentMap::Clock::time_point{} : FragmentMap::Clock::now();
    auto payload = map.add(*s, now);
    if (!payload) continue;
    auto m = decode_ais_payload(*payload);
    if (!m) continue;
    ++decoded;
    checksum += m->mmsi + m->name.size();
  }
  return checksum;
}

void BM_AisDecode(benchmark::State& state) {
  const Corpus& c = corpus();
  std::size_t decoded = 0;
  for (auto _ : state) benchmark::DoNotOptimize(decode_all(c.lines, decoded));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c.lines.size()));
  state.counters["decoded"] = static_cast<double>(decoded);
}
BENCHMARK(BM_AisDecode)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of a few passes: the figure is what one core can do, not what the
// machine's neighbours leave over.
double own_rate(const Corpus& c) {
  double best = 0;
  for (int pass = 0; pass < 5; ++pass) {
    std::size_t decoded = 0;
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(decode_all(c.lines, decoded));
    best = std::max(best, static_cast<double>(c.lines.size()) / seconds_since(t0));
  }
  return best;
}

// gpsdecode reads sentences on its standard input; best of three runs.
double gpsdecode_rate(const Corpus& c) {
  char path[] = "/tmp/brelmor-ais-corpus-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  close(fd);
  {
    std::ofstream f(path, std::ios::binary);
    f << c.text;
  }
  std::string command = std::string("gpsdecode < ") + path + " > /dev/null 2>&1";
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double seconds = seconds_since(t0);
    if (status != 0) {
      std::fprintf(stderr, "gpsdecode a échoué (statut %d)\n", status);
      best = 0;
      break;
    }
    best = std::max(best, static_cast<double>(c.lines.size()) / seconds);
  }
  std::remove(path);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Corpus& c = corpus();
  double own = own_rate(c);
  std::printf("BENCH ais_decode %.0f sentences/s\n", own);
  double peer = gpsdecode_rate(c);
  if (peer > 0) {
    std::printf("BENCH ais_decode_vs_gpsdecode %.1f ratio\n", own / peer);
  } else {
    std::printf("gpsdecode indisponible : pas de comparaison\n");
  }
  return 0;
}
