// Map tiles and the avatar: what the tile proxy and the account routes ask.
//
// A tile is a small PNG drawn from (layer, z, x, y) alone, so the same
// request always gets the same bytes: a background colour from the four,
// with a one-pixel frame. The "sat" layer answers JPEG-marked bytes (they
// begin with FF D8), for the content-type rule. A tile asked with the suffix
// ".big" is 3 MiB long (for the tests that stop the program mid-write): the
// PNG signature, then its key repeated. A tile outside the zoom's range
// answers 404.
#include <array>
#include <cstdint>
#include <string>

#include "brelmor/core/json/text_reader.h"
#include "brelmor/core/json/writer.h"
#include "route_table.h"

namespace brelmor::fake_cop {

namespace {

uint32_t crc32(std::string_view bytes) {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& png, std::string_view type, const std::string& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  png += typed;
  put32(png, crc32(typed));
}

// A 256-pixel square, two palette colours, bit depth 1; the zlib stream
// uses stored blocks (no compression library needed).
std::string tile_png(uint32_t seed) {
  std::string raw;
  for (int y = 0; y < 256; ++y) {
    raw += '\0';  // no filter
    for (int bx = 0; bx < 32; ++bx) {
      uint8_t bits = 0;
      for (int i = 0; i < 8; ++i) {
        const int x = bx * 8 + i;
        const bool frame = x == 0 || y == 0 || x == 255 || y == 255;
        if (frame) bits |= static_cast<uint8_t>(0x80 >> i);
      }
      raw += static_cast<char>(bits);
    }
  }
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size();) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32(z, (b << 16) | a);

  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, 256);
  put32(ihdr, 256);
  ihdr += std::string("\x01\x03\x00\x00\x00", 5);
  chunk(png, "IHDR", ihdr);
  std::string plte;
  plte += static_cast<char>(0x90 + (seed & 0x3F));
  plte += static_cast<char>(0xA0 + ((seed >> 6) & 0x3F));
  plte += static_cast<char>(0xB0 + ((seed >> 12) & 0x3F));
  plte += "\x40\x40\x40";
  chunk(png, "PLTE", plte);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

uint32_t seed_of(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

FakeResponse tile(ServerContext& s, const FakeRequest& r) {
  if (!s.authorised(r)) return json_answer(401, R"({"error":"Jeton invalide"})");
  const std::string layer = r.param("layer"), y = r.param("y");
  const std::string key = layer + "/" + r.param("z") + "/" + r.param("x") + "/" + y;
  unsigned long z = 0;
  try {
    z = std::stoul(r.param("z"));
  } catch (...) {
    return FakeResponse{404, "text/plain", "no such tile", {}};
  }
  if (z > 22) return FakeResponse{404, "text/plain", "no such tile", {}};
  FakeResponse out;
  if (y.ends_with(".big")) {
    out.content_type = "image/png";
    out.body = "\x89PNG\r\n\x1a\n";
    const std::string filler = key + ";";
    while (out.body.size() < (3u << 20)) out.body += filler;
    out.body.resize(3u << 20);
  } else if (layer == "sat") {
    out.content_type = "image/jpeg";
    out.body = std::string("\xFF\xD8\xFF\xE0", 4) + "fake-jpeg " + key;
  } else {
    out.content_type = "image/png";
    out.body = tile_png(seed_of(key));
  }
  return out;
}

// {"avatar": "..." or null} → the account's own profile with that avatar
// (none for null), which later logins answer too.
FakeResponse avatar(ServerContext& s, const FakeRequest& r) {
  auto user = s.account_user(r);
  if (!user) return json_answer(401, R"({"error":"Jeton invalide"})");
  const FakeResponse invalid = json_answer(400, R"({"error":"Requête invalide"})");
  json::TextReader reader(r.body);
  std::string name, scratch;
  std::optional<std::string> picture;
  if (!reader.begin_object().ok()) return invalid;
  for (;;) {
    auto more = reader.next_member(name);
    if (!more) return invalid;
    if (!*more) break;
    if (name == "avatar" && reader.peek() == json::Peek::null_) {
      if (!reader.read_null().ok()) return invalid;
      picture.reset();
    } else if (name == "avatar") {
      auto v = reader.read_string(scratch);
      if (!v) return invalid;
      picture = std::string(*v);
    } else if (!reader.skip_value().ok()) {
      return invalid;
    }
  }
  // The profile's members copied as they are, the avatar replaced.
  std::string body;
  json::Writer w(body);
  w.begin_object();
  json::TextReader held(*user);
  if (!held.begin_object().ok()) return json_answer(500, R"({"error":"Profil illisible"})");
  for (;;) {
    auto more = held.next_member(name);
    if (!more) return json_answer(500, R"({"error":"Profil illisible"})");
    if (!*more) break;
    held.skip_ws();
    const size_t from = held.offset();
    if (!held.skip_value().ok()) return json_answer(500, R"({"error":"Profil illisible"})");
    if (name == "avatar") continue;
    w.key(name);
    w.raw(user->substr(from, held.offset() - from));
  }
  if (picture) {
    w.key("avatar");
    w.string(*picture);
  }
  w.end_object();
  s.set_account_user(r, body);
  return json_answer(200, std::move(body));
}

}  // namespace

static const RouteRows kTileRows({
    {"GET", "/api/v1/tiles/{layer}/{z}/{x}/{y}", tile},
    {"POST", "/api/v1/profiles/{id}/avatar", avatar},
});

}  // namespace brelmor::fake_cop
