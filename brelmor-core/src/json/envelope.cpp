/*
 * Reads a tagged message, written either as an object with "type" and "payload" or as a
 * two-element array, and hands the payload to the caller's readers. Once the tag is known the
 * payload is read straight from the text; if the payload comes first, it is buffered until the tag
 * has been read. The tag travels as an index into the tag list of the spec.
 */
#include "brelmor/core/json/envelope.h"

#include "brelmor/core/json/read.h"

namespace brelmor::json {

namespace {

enum class Key { type, payload, end };

// Serves a single read. It keeps references to the reader, spec and readers, which must outlive
// it.
class EnvelopeReading {
 public:
  EnvelopeReading(TextReader& r, const EnvelopeSpec& spec, const EnvelopeReaders& readers)
      : r_(r), spec_(spec), readers_(readers), expected_("adjacently tagged enum ") {
    expected_.append(spec.message_name);
  }

  Status run() {
    switch (r_.peek()) {
      case Peek::object: return object_form();
      case Peek::array: return array_form();
      default: return r_.invalid_type_here(expected_);
    }
  }

 private:
  // The next "type" or "payload" member, skipping any other.
  Status next_key(Key& key) {
    std::string_view name;
    for (;;) {
      auto more = r_.next_member(name, scratch_);
      if (!more) return std::move(more).error();
      if (!*more) {
        key = Key::end;
        return {};
      }
      if (name == "type") {
        key = Key::type;
        return {};
      }
      if (name == "payload") {
        key = Key::payload;
        return {};
      }
      // The value of an unknown member must be consumed before next_member can go on.
      if (auto e = r_.skip_value(); !e.ok()) return e;
    }
  }

  // The "type" member: a tag text, or an object whose one member names the
  // tag and holds null; other values fail as an enumeration value does.
  Status read_type_member(size_t& tag) { return read_enum_index(r_, spec_.tags, tag); }

  // The first element of the array form: a tag text only.
  Status read_tag(size_t& tag) {
    if (r_.peek() != Peek::string) return r_.invalid_type_here("variant identifier");
    auto s = r_.read_string(scratch_);
    if (!s) return std::move(s).error();
    // On success `tag` is the index of the matching text, compared exactly, case included.
    for (tag = 0; tag < spec_.tags.size(); ++tag) {
      if (spec_.tags[tag] == *s) return {};
    }
    return r_.locate(unknown_variant(*s, spec_.tags));
  }

  // Called for an object that has a tag but no payload. The caller's `absent` may accept that for
  // some tags; without one, it is a missing field.
  Status absent(size_t tag) {
    Status e = readers_.absent ? readers_.absent(tag) : Status(missing_field("payload"));
    if (!e.ok() && e.error().line == 0) return r_.locate(std::move(e).error());
    return e;
  }

  // No second "type" nor "payload" may follow.
  Status no_more_keys() {
    Key k = Key::end;
    if (auto e = next_key(k); !e.ok()) return e;
    if (k == Key::type) return r_.locate(duplicate_field("type"));
    if (k == Key::payload) return r_.locate(duplicate_field("payload"));
    return {};
  }

  Status object_form() {
    if (auto e = r_.begin_object(); !e.ok()) return e;
    Key k = Key::end;
    if (auto e = next_key(k); !e.ok()) return e;
    if (k == Key::end) return r_.locate(missing_field("type"));
    size_t tag = 0;
    if (k == Key::type) {
      if (auto e = read_type_member(tag); !e.ok()) return e;
      if (auto e = next_key(k); !e.ok()) return e;
      if (k == Key::type) return r_.locate(duplicate_field("type"));
      if (k == Key::end) return absent(tag);
      // The callback must consume exactly the payload value, because no_more_keys reads on from
      // there.
      if (auto e = readers_.in_place(tag, r_); !e.ok()) return e;
      return no_more_keys();
    }
    // The payload came before its tag, so its type is unknown and it has to be kept as a tree.
    auto payload = read_buffered(r_);
    if (!payload) return std::move(payload).error();
    if (auto e = next_key(k); !e.ok()) return e;
    if (k == Key::payload) return r_.locate(duplicate_field("payload"));
    if (k == Key::end) return r_.locate(missing_field("type"));
    if (auto e = read_type_member(tag); !e.ok()) return e;
    // Checked before the payload is interpreted, so a repeated member is reported ahead of a bad
    // payload. With "type" first the order is the other way round.
    if (auto e = no_more_keys(); !e.ok()) return e;
    Status e = readers_.buffered(tag, std::move(*payload));
    if (!e.ok() && e.error().line == 0) return r_.locate(std::move(e).error());
    return e;
  }

  // The order is fixed, tag and then payload, so nothing is buffered. A missing payload is a
  // length error here and doesn't go through absent().
  Status array_form() {
    if (auto e = r_.begin_array(); !e.ok()) return e;
    auto more = r_.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return r_.locate(invalid_length(0, expected_));
    size_t tag = 0;
    if (auto e = read_tag(tag); !e.ok()) return e;
    more = r_.next_element();
    if (!more) return std::move(more).error();
    if (!*more) return r_.locate(invalid_length(1, expected_));
    if (auto e = readers_.in_place(tag, r_); !e.ok()) return e;
    return r_.end_fixed_array();
  }

  TextReader& r_;
  const EnvelopeSpec& spec_;
  const EnvelopeReaders& readers_;
  std::string expected_;
  std::string scratch_;
};

}  // namespace

Status read_envelope(TextReader& r, const EnvelopeSpec& spec, const EnvelopeReaders& readers) {
  return EnvelopeReading(r, spec, readers).run();
}

// The end of the text is checked after the payload reader has run, so its result counts only if
// the returned status is ok.
Status read_envelope_text(std::string_view text, const EnvelopeSpec& spec, const EnvelopeReaders& readers) {
  TextReader r(text);
  if (auto e = read_envelope(r, spec, readers); !e.ok()) return e;
  return r.expect_end();
}

}  // namespace brelmor::json
