#include "brelmor/nmea/ais_sentence.h"

#include <cstring>

#include "brelmor/nmea/number.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

namespace {

// Exclusive-or of all the bytes, eight at a time.
uint8_t xor_bytes(std::string_view text) {
  uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    acc ^= word;
  }
  acc ^= acc >> 32;
  acc ^= acc >> 16;
  acc ^= acc >> 8;
  uint8_t sum = static_cast<uint8_t>(acc);
  for (; i < text.size(); ++i) sum ^= static_cast<uint8_t>(text[i]);
  return sum;
}

}  // namespace

namespace {

bool read_ais_sentence(std::string_view line, AisSentence& out) {
  if (line.size() > max_line_bytes) return false;
  line = trim_white_space(line);
  if (line.empty() || line.front() != '!') return false;

  // This reads exactly what nmea_checksum_ok and split_fields would, in
  // fewer passes: it runs for every AIS line a receiver sends.
  std::size_t body = 0;
  while (body < line.size() && line[body] == '!') ++body;
  const std::size_t star = line.find('*', body);
  if (star == std::string_view::npos) return false;
  const uint8_t sum = xor_bytes(line.substr(body, star - body));
  // The first five commas come within the short leading fields; the sixth,
  // if any, ends the payload.
  std::size_t commas[6];
  std::size_t found = 0;
  for (std::size_t i = body; i < star && found < 5; ++i) {
    if (line[i] == ',') commas[found++] = i;
  }
  if (found == 5) {
    std::size_t sixth = line.substr(0, star).find(',', commas[4] + 1);
    if (sixth != std::string_view::npos) commas[found++] = sixth;
  }
  std::string_view digits = line.substr(star + 1);
  if (digits.find('*') != std::string_view::npos) return false;
  auto expected = parse_u8_hex(digits);
  if (!expected || *expected != sum) return false;
  if (found < 5) return false;  // fewer than six fields

  auto field = [&](std::size_t k) {
    std::size_t begin = k == 0 ? body : commas[k - 1] + 1;
    std::size_t end = k < found ? commas[k] : star;
    return line.substr(begin, end - begin);
  };
  // An unreadable, zero or inconsistent count or number cannot be put back
  // in order: the sentence is refused rather than guessed at.
  auto count = parse_u8_decimal(field(1));
  auto number = parse_u8_decimal(field(2));
  if (!count || !number || *count == 0 || *number == 0 || *number > *count) return false;
  std::string_view tag = field(0), sequence = field(3), channel = field(4);
  if (tag.empty() || tag.size() > max_ais_tag_bytes || sequence.size() > max_ais_sequence_bytes ||
      channel.size() > max_ais_channel_bytes) {
    return false;
  }
  out = AisSentence{tag, *count, *number, sequence, channel, field(5)};
  return true;
}

}  // namespace

std::optional<AisSentence> parse_ais_sentence(std::string_view line) {
  // One named result, built in place: copying a returned sentence into the
  // optional costs as much as reading it.
  std::optional<AisSentence> result(std::in_place);
  if (!read_ais_sentence(line, *result)) result.reset();
  return result;
}

}  // namespace brelmor::nmea
