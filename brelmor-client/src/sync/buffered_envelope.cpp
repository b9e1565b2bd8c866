/*
 * Splits an already parsed JSON value into a message's tag and its payload, and hands the payload
 * to the caller's reader for that tag. An object goes to object_form, which takes the two members
 * in either order, an array goes to array_form, which wants the tag first, and a value of another
 * type is refused. The value is consumed on the way, since the payload is moved out of it.
 */
#include "sync/buffered_envelope.h"

#include <string>
#include <variant>

#include "brelmor/core/json/read.h"

namespace brelmor::client::sync::detail {

namespace {

using json::BufferedValue;
using json::Status;

// The index of the next "type" or "payload" member from `i` on, or the
// member count; other members are passed over.
size_t next_key(const BufferedValue::Object& members, size_t i) {
  for (; i < members.size(); ++i) {
    const std::string& name = members[i].first;
    if (name == "type" || name == "payload") return i;
  }
  return members.size();
}

// Neither "type" nor "payload" may follow member i.
Status no_more_keys(const BufferedValue::Object& members, size_t i) {
  size_t k = next_key(members, i + 1);
  if (k == members.size()) return {};
  return json::duplicate_field(members[k].first);
}

// The order of the members decides which error wins. With the tag first, the payload is read
// before later members are checked for duplicates; with the payload first, the tag and the
// duplicates are checked before the payload is read.
Status object_form(BufferedValue::Object&& members, const json::EnvelopeSpec& spec,
                   const BufferedEnvelopeReaders& readers) {
  size_t first = next_key(members, 0);
  if (first == members.size()) return json::missing_field("type");
  size_t tag = 0;
  if (members[first].first == "type") {
    // Only the value is moved out of the member, so the keys stay readable for the duplicate
    // checks that follow.
    if (auto e = json::read_enum_index(std::move(members[first].second), spec.tags, tag); !e.ok()) return e;
    size_t second = next_key(members, first + 1);
    if (second == members.size()) return readers.absent(tag);
    if (members[second].first == "type") return json::duplicate_field("type");
    if (auto e = readers.payload(tag, std::move(members[second].second)); !e.ok()) return e;
    return no_more_keys(members, second);
  }
  size_t second = next_key(members, first + 1);
  if (second == members.size()) return json::missing_field("type");
  if (members[second].first == "payload") return json::duplicate_field("payload");
  if (auto e = json::read_enum_index(std::move(members[second].second), spec.tags, tag); !e.ok()) return e;
  if (auto e = no_more_keys(members, second); !e.ok()) return e;
  return readers.payload(tag, std::move(members[first].second));
}

Status array_form(BufferedValue::Array&& items, const json::EnvelopeSpec& spec, const std::string& expected,
                  const BufferedEnvelopeReaders& readers) {
  if (items.empty()) return json::invalid_length(0, expected);
  const auto* name = std::get_if<std::string>(&items[0].v);
  if (!name) return json::invalid_type(items[0].describe(), "variant identifier");
  size_t tag = 0;
  while (tag < spec.tags.size() && spec.tags[tag] != *name) ++tag;
  // The loop above stops at the table's size when no name matches, so that value means an unknown
  // tag and must never reach the reader.
  if (tag == spec.tags.size()) return json::unknown_variant(*name, spec.tags);
  if (items.size() == 1) return json::invalid_length(1, expected);
  if (auto e = readers.payload(tag, std::move(items[1])); !e.ok()) return e;
  // A third element is refused only after the payload was read, so in an array of three a bad
  // payload is reported first.
  if (items.size() > 2) return json::surplus_elements(items.size(), 2);
  return {};
}

}  // namespace

Status read_buffered_envelope(BufferedValue&& v, const json::EnvelopeSpec& spec,
                              const BufferedEnvelopeReaders& readers) {
  std::string expected = "adjacently tagged enum ";
  expected.append(spec.message_name);
  if (auto* members = std::get_if<BufferedValue::Object>(&v.v)) return object_form(std::move(*members), spec, readers);
  if (auto* items = std::get_if<BufferedValue::Array>(&v.v)) return array_form(std::move(*items), spec, expected, readers);
  return json::invalid_type(v.describe(), expected);
}

}  // namespace brelmor::client::sync::detail
