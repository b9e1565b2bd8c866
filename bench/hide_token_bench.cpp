// Hiding the session token in a long text from the server: a megabyte of
// error text that holds a 2,000-character token a few times (raw and in an
// address), against a plain std::string::find of the token over the same
// text, which finds only the raw form, and against a plain copy of the text,
// which any mask that returns the text pays.
// Prints "BENCH hide_token_long_mb_s …", "BENCH plain_find_long_mb_s …",
// "BENCH plain_copy_long_mb_s …", and "BENCH hide_token_vs_plain_find …" and
// "BENCH hide_token_vs_plain_copy …" (how many times slower the mask is).
#include <benchmark/benchmark.h>

#include "bench_lines.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "brelmor/client/http/path.h"
#include "brelmor/client/sync/hide_token.h"

namespace {

// 2,000 characters as a server might choose them: letters, digits and the
// characters of base64 that an address escapes.
const std::string& long_token() {
  static const std::string token = [] {
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    std::string t;
    for (uint32_t x = 11; t.size() < 2000;) {
      x = x * 1103515245u + 12345u;
      t += alphabet[(x >> 16) % alphabet.size()];
    }
    return t;
  }();
  return token;
}

// One MiB of an error message that quotes the link's address and the token
// now and then.
const std::string& long_text() {
  static const std::string text = [] {
    const std::string& token = long_token();
    std::string t = R"({"type":"error","payload":{"code":"E_TOKEN","message":")";
    for (int i = 0; t.size() < 1024 * 1024; ++i) {
      t += "Le jeton de session présenté par le poste a été refusé par le serveur, essai ";
      t += std::to_string(i);
      t += ". ";
      if (i % 1000 == 0) t += "wss://cop.example/ws?token=" + brelmor::client::http::percent_encode(token) + " ";
      if (i % 1000 == 500) t += "jeton " + token + " ";
    }
    t.resize(1024 * 1024);
    return t;
  }();
  return text;
}

void hide_token_long(benchmark::State& state) {
  const std::string& text = long_text();
  for (auto _ : state) {
    std::string shown = brelmor::client::sync::hide_token(text, long_token());
    benchmark::DoNotOptimize(shown.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(hide_token_long);

void plain_find_long(benchmark::State& state) {
  const std::string& text = long_text();
  const std::string& token = long_token();
  for (auto _ : state) {
    size_t found = 0;
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + token.size())) ++found;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(plain_find_long);

// The least any mask that returns the text costs: a copy of it.
void plain_copy_long(benchmark::State& state) {
  const std::string& text = long_text();
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(plain_copy_long);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ByteRates rates;
  benchmark::RunSpecifiedBenchmarks(&rates);
  benchmark::Shutdown();
  const double hide = rates.mb_s("hide_token_long");
  const double find = rates.mb_s("plain_find_long");
  const double copy = rates.mb_s("plain_copy_long");
  // The console reporter may leave a colour reset at the start of a line.
  std::printf("\n");
  if (hide > 0) std::printf("BENCH hide_token_long_mb_s %.1f MB/s\n", hide);
  if (find > 0) std::printf("BENCH plain_find_long_mb_s %.1f MB/s\n", find);
  if (copy > 0) std::printf("BENCH plain_copy_long_mb_s %.1f MB/s\n", copy);
  if (hide > 0 && find > 0) std::printf("BENCH hide_token_vs_plain_find %.2f ratio\n", find / hide);
  if (hide > 0 && copy > 0) std::printf("BENCH hide_token_vs_plain_copy %.2f ratio\n", copy / hide);
  return 0;
}
