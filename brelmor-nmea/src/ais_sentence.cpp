#include "brelmor/nmea/ais_sentence.h"

#include <array>

#include "brelmor/nmea/number.h"
#include "brelmor/nmea/sentence.h"

namespace brelmor::nmea {

std::optional<AisSentence> parse_ais_sentence(std::string_view line) {
  if (line.size() > max_line_bytes) return std::nullopt;
  line = trim_white_space(line);
  if (line.empty() || line.front() != '!' || !nmea_checksum_ok(line)) return std::nullopt;
  std::array<std::string_view, 6> f;
  if (split_fields_into(sentence_body(line, '!'), f.data(), f.size()) < f.size()) {
    return std::nullopt;
  }
  // An unreadable, zero or inconsistent count or number cannot be put back
  // in order: the sentence is refused rather than guessed at.
  auto count = parse_u8_decimal(f[1]);
  auto number = parse_u8_decimal(f[2]);
  if (!count || !number || *count == 0 || *number == 0 || *number > *count) return std::nullopt;
  if (f[0].empty() || f[0].size() > max_ais_tag_bytes || f[3].size() > max_ais_sequence_bytes ||
      f[4].size() > max_ais_channel_bytes) {
    return std::nullopt;
  }
  return AisSentence{f[0], *count, *number, f[3], f[4], f[5]};
}

}  // namespace brelmor::nmea
