/*
 * Reads any JSON value into a tree that owns its contents, and writes such a tree back out. One
 * recursive function pulls values from the reader and fills each node in place; a visitor walks
 * the stored variant the other way. Errors from the reader stop the build at once and are passed
 * up unchanged.
 */
#include "brelmor/core/json/buffered_value.h"

#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/json/writer.h"

namespace brelmor::json {

// There is an overload for each exact alternative, so a boolean or an integer is not converted to
// another number type on the way to its text.
std::string BufferedValue::describe() const {
  struct Visitor {
    std::string operator()(const Null&) const { return found::null(); }
    std::string operator()(bool b) const { return found::boolean(b); }
    std::string operator()(uint64_t u) const { return found::integer(u); }
    std::string operator()(int64_t i) const { return found::integer(i); }
    std::string operator()(double f) const { return found::floating(f); }
    std::string operator()(const std::string& s) const { return found::string(s); }
    std::string operator()(const Array&) const { return found::sequence(); }
    std::string operator()(const Object&) const { return found::map(); }
  };
  return std::visit(Visitor{}, v);
}

namespace {

// Recursion is bounded by the reader's depth limit (127 levels).
Status build(TextReader& r, BufferedValue& out, std::string& scratch) {
  switch (r.peek()) {
    case Peek::null_:
      if (auto e = r.read_null(); !e.ok()) return e;
      out.v = BufferedValue::Null{};
      return {};
    case Peek::true_:
    case Peek::false_: {
      auto b = r.read_bool();
      if (!b) return std::move(b).error();
      out.v = *b;
      return {};
    }
    case Peek::number: {
      auto n = r.read_number();
      if (!n) return std::move(n).error();
      // The reader's class decides which alternative is stored, so integers keep 64 bits instead
      // of passing through a double.
      switch (n->cls) {
        case Number::Class::unsigned_integer: out.v = n->u; break;
        case Number::Class::negative_integer: out.v = n->i; break;
        case Number::Class::floating: out.v = n->f; break;
      }
      return {};
    }
    case Peek::string: {
      auto s = r.read_string(scratch);
      if (!s) return std::move(s).error();
      // Copied because the tree must outlive the text, and because nested calls share `scratch`
      // and may overwrite it at the next read.
      out.v = std::string(*s);
      return {};
    }
    case Peek::array: {
      if (auto e = r.begin_array(); !e.ok()) return e;
      BufferedValue::Array items;
      for (;;) {
        auto more = r.next_element();
        if (!more) return std::move(more).error();
        if (!*more) break;
        // The element is added empty and then filled in place. The reference stays valid, since
        // the nested call can't reach `items`.
        items.emplace_back();
        if (auto e = build(r, items.back(), scratch); !e.ok()) return e;
      }
      out.v = std::move(items);
      return {};
    }
    case Peek::object: {
      if (auto e = r.begin_object(); !e.ok()) return e;
      BufferedValue::Object members;
      std::string_view name;
      for (;;) {
        auto more = r.next_member(name, scratch);
        if (!more) return std::move(more).error();
        if (!*more) break;
        // The name is copied before the value is read, as that read uses the same scratch. Members
        // keep their text order, and repeated names are all kept.
        members.emplace_back(std::string(name), BufferedValue{});
        if (auto e = build(r, members.back().second, scratch); !e.ok()) return e;
      }
      out.v = std::move(members);
      return {};
    }
    // Neither starts a value, so both leave the switch for the type error below.
    case Peek::end:
    case Peek::other: break;
  }
  return r.invalid_type_here("any value");
}

}  // namespace

// Reads one value and does not look at what follows it, so it can be used in the middle of a
// larger text.
ReadResult<BufferedValue> read_buffered(TextReader& reader) {
  BufferedValue v;
  std::string scratch;
  if (auto e = build(reader, v, scratch); !e.ok()) return Unexpected{std::move(e).error()};
  return v;
}

ReadResult<BufferedValue> parse_buffered(std::string_view whole_text) {
  TextReader r(whole_text);
  auto v = read_buffered(r);
  if (!v) return v;
  // Only here must the text end after the value; a complete value followed by more input is an
  // error.
  if (auto e = r.expect_end(); !e.ok()) return Unexpected{std::move(e).error()};
  return v;
}

// Recurses once for each nested level without a limit of its own, so a tree built by hand must not
// be too deep for the stack.
void write_buffered(Writer& w, const BufferedValue& value) {
  struct Visit {
    Writer& w;
    void operator()(const BufferedValue::Null&) const { w.null(); }
    void operator()(bool b) const { w.boolean(b); }
    void operator()(uint64_t n) const { w.integer(n); }
    void operator()(int64_t n) const { w.integer(n); }
    void operator()(double d) const { w.number(d); }
    void operator()(const std::string& s) const { w.string(s); }
    void operator()(const BufferedValue::Array& items) const {
      w.begin_array();
      for (const BufferedValue& item : items) write_buffered(w, item);
      w.end_array();
    }
    void operator()(const BufferedValue::Object& members) const {
      w.begin_object();
      for (const BufferedValue::Member& m : members) {
        // The key goes out before its value; stored order and repeated names are kept.
        w.key(m.first);
        write_buffered(w, m.second);
      }
      w.end_object();
    }
  };
  std::visit(Visit{w}, value.v);
}

}  // namespace brelmor::json
