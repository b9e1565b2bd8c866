// Puts multi-sentence AIS messages back together, strictly in order.
//
// A group is keyed by tag, radio channel and sequence id. Fragment 1 opens a
// group (or restarts one under the same key); each later fragment must carry
// the group's count and the next number, else the group is dropped. Groups
// older than kMaxAge are discarded, at most kMaxGroups wait at a time (the
// oldest goes first), and a joined payload longer than kMaxPayloadBytes is
// dropped. So memory stays bounded whatever a source sends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelmor/nmea/ais_sentence.h"

namespace brelmor::nmea {

class FragmentMap {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::size_t kMaxGroups = 64;
  static constexpr std::chrono::seconds kMaxAge{10};
  // Twice the longest AIS message (five slots, 1,008 bits, 168 characters)
  // would do; this leaves room for odd but honest receivers.
  static constexpr std::size_t kMaxPayloadBytes = 2048;

  // Takes one sentence received at `now`. Returns the whole message's payload
  // when the sentence is a message on its own or completes a group; the view
  // stays valid until the next call of add() (it points into `sentence` for
  // a one-sentence message, into this map otherwise).
  std::optional<std::string_view> add(const AisSentence& sentence, Clock::time_point now);

  // Groups waiting for more sentences.
  std::size_t size() const { return groups_.size(); }

 private:
  struct Group {
    std::string tag, channel, sequence;
    uint8_t count = 0;
    uint8_t next = 0;  // number of the sentence expected next
    Clock::time_point started;
    std::string payload;
  };

  std::vector<Group>::iterator find(const AisSentence& sentence);
  void discard_expired(Clock::time_point now);
  Group& open(const AisSentence& sentence, Clock::time_point now);

  std::vector<Group> groups_;
  std::string complete_;
};

}  // namespace brelmor::nmea
