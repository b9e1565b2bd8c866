/*
 * Joins the payloads of multi-sentence messages held in a small vector searched linearly by key.
 * add() expires old groups, lets open() start one for sentence 1, and appends later sentences
 * until the count is reached.
 */
#include "brelmor/nmea/fragment_map.h"

#include <algorithm>

namespace brelmor::nmea {

std::vector<FragmentMap::Group>::iterator FragmentMap::find(const AisSentence& s) {
  return std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
    return g.sequence == s.sequence && g.channel == s.channel && g.tag == s.tag;
  });
}

void FragmentMap::discard_expired(Clock::time_point now) {
  // Age runs from the first sentence; later ones do not extend it.
  std::erase_if(groups_, [&](const Group& g) { return now - g.started > kMaxAge; });
}

FragmentMap::Group& FragmentMap::open(const AisSentence& s, Clock::time_point now) {
  auto it = find(s);
  if (it == groups_.end()) {
    if (groups_.size() >= kMaxGroups) {
      // Full: the oldest group is the least likely to complete.
      auto oldest = std::min_element(groups_.begin(), groups_.end(),
                                     [](const Group& a, const Group& b) { return a.started < b.started; });
      groups_.erase(oldest);
    }
    it = groups_.insert(groups_.end(), Group{});
    it->tag = s.tag;
    it->channel = s.channel;
    it->sequence = s.sequence;
  }
  // A restarted group passes here too, so its old payload and progress are replaced and each key
  // stays unique.
  it->count = s.count;
  it->next = 2;
  it->started = now;
  it->payload.assign(s.payload);
  return *it;
}

std::optional<std::string_view> FragmentMap::add(const AisSentence& s, Clock::time_point now) {
  if (s.count == 1) return s.payload;
  discard_expired(now);
  if (s.number == 1) {
    if (s.payload.size() > kMaxPayloadBytes) {
      if (auto it = find(s); it != groups_.end()) groups_.erase(it);
      return std::nullopt;
    }
    open(s, now);
    return std::nullopt;
  }
  auto it = find(s);
  // A later fragment without its group came out of order or after a loss:
  // nothing to join it to.
  if (it == groups_.end()) return std::nullopt;
  // A repeated sentence also fails this: after 1 and 2 of 3, next is 3, so a second 2 drops the
  // group.
  if (it->count != s.count || it->next != s.number ||
      it->payload.size() + s.payload.size() > kMaxPayloadBytes) {
    groups_.erase(it);
    return std::nullopt;
  }
  it->payload += s.payload;
  if (s.number < it->count) {
    ++it->next;
    return std::nullopt;
  }
  // The payload must leave the group before the erase destroys it, as the returned view points
  // into complete_.
  complete_.swap(it->payload);
  groups_.erase(it);
  return std::string_view(complete_);
}

}  // namespace brelmor::nmea
