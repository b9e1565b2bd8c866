// The glyph and update routes of a real client, over loopback sockets.
#include "brelmor/client/tiles/tile_routes.h"

#include <dirent.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "brelmor/client/tiles/glyphs.h"
#include "acquisition/acquisition_fixture.h"
#include "http/raw_client.h"
#include "child_state.h"
#include "startup/client_fixture.h"
#include "wait_until.h"

namespace brelmor::client {
namespace {

using testing::RawClient;
using testing::Reply;

// A reader of the glyph block's protocol buffers, enough to check it.
struct Pb {
  // The part not yet read. It is a view, so the bytes behind it must outlive the reader.
  std::string_view data;
  // Seven bits come from each byte, lowest group first, until a byte without its high bit. AC 02
  // gives 44 + (2 << 7) = 300.
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; !data.empty(); shift += 7) {
      const auto b = static_cast<unsigned char>(data.front());
      data.remove_prefix(1);
      v |= uint64_t{b & 0x7Fu} << shift;
      if (!(b & 0x80)) return v;
    }
    // Reached when the data ends while the last byte still promised another, or when there was no
    // byte at all.
    throw std::runtime_error("truncated varint");
  }
  // The next field: its number, its wire type, and its bytes or value.
  bool next(uint32_t& field, std::string_view& bytes, uint64_t& value) {
    // Running out of data between two fields is the normal end; running out inside one throws.
    if (data.empty()) return false;
    const uint64_t key = varint();
    // The low three bits of the key are the wire type and the rest is the field number: 0A is
    // field 1 with type 2. Only one of bytes and value is set, and the other keeps what it held
    // before.
    field = static_cast<uint32_t>(key >> 3);
    if ((key & 7) == 0) {
      value = varint();
    } else if ((key & 7) == 2) {
      const uint64_t n = varint();
      // The length is checked first because remove_prefix past the end of a view is undefined.
      if (n > data.size()) throw std::runtime_error("truncated bytes");
      bytes = data.substr(0, n);
      data.remove_prefix(n);
    } else {
      throw std::runtime_error("unexpected wire type");
    }
    return true;
  }
};

struct DecodedGlyph {
  // Fields missing from the message keep these zeros.
  uint64_t id = 0, width = 0, height = 0, advance = 0;
  // Only the number of bitmap bytes is kept, which is enough to check it against width and height.
  size_t bitmap = 0;
};
struct DecodedBlock {
  std::string name, range;
  std::vector<DecodedGlyph> glyphs;
};

// Three nested readers walk the block, its stack and each glyph. They share f, b and v, which
// works because each reader holds its own view and next sets f again before it is tested. Names
// are copied into strings, so the result may outlive the input, as when a test decodes a temporary
// reply.
DecodedBlock decode(std::string_view bytes) {
  DecodedBlock out;
  Pb top{bytes};
  uint32_t f;
  std::string_view b;
  uint64_t v;
  int stacks = 0;
  while (top.next(f, b, v)) {
    EXPECT_EQ(f, 1u);
    ++stacks;
    Pb stack{b};
    while (stack.next(f, b, v)) {
      if (f == 1) out.name = b;
      if (f == 2) out.range = b;
      if (f != 3) continue;
      DecodedGlyph g;
      Pb glyph{b};
      while (glyph.next(f, b, v)) {
        if (f == 1) g.id = v;
        if (f == 2) g.bitmap = b.size();
        if (f == 3) g.width = v;
        if (f == 4) g.height = v;
        if (f == 7) g.advance = v;
      }
      out.glyphs.push_back(g);
    }
  }
  // A block holds exactly one stack. An empty body therefore fails here too, without stopping the
  // test.
  EXPECT_EQ(stacks, 1);
  return out;
}

class TileRoutes : public testing::ClientFixture {
 protected:
  void SetUp() override { start_without_sources(client_, true); }
  Reply get(std::string_view method, std::string_view target) {
    // Each request opens its own connection, so no test depends on a connection being kept alive.
    RawClient c(client_->address.port());
    // A POST states an empty body explicitly; a GET sends no length.
    c.send(request(*client_, method, target, method == "POST" ? "Content-Length: 0\r\n" : ""));
    return c.read();
  }
  std::optional<StartedClient> client_;
};

TEST_F(TileRoutes, AnyFontStackGetsTheSameBlocks) {
  Reply latin = get("GET", "/static/glyphs/Open%20Sans%20Bold/0-255.pbf");
  EXPECT_EQ(latin.status, 200u);
  EXPECT_EQ(latin.header("content-type"), "application/x-protobuf");
  EXPECT_EQ(latin.header("cache-control"), "<absent>");
  ASSERT_FALSE(latin.body.empty());
  // The bodies are equal byte for byte, so the name inside stays Open Sans Bold even when another
  // font was asked for.
  EXPECT_EQ(get("GET", "/static/glyphs/Noto%20Sans%20Regular/0-255.pbf").body, latin.body);

  const DecodedBlock block = decode(latin.body);
  EXPECT_EQ(block.name, "Open Sans Bold");
  EXPECT_EQ(block.range, "0-255");
  // 32 to 126 makes 95 characters and 160 to 255 makes 96, together 191. The control codes between
  // them have no glyph.
  ASSERT_EQ(block.glyphs.size(), 191u);
  EXPECT_EQ(block.glyphs.front().id, 32u);
  EXPECT_EQ(block.glyphs.back().id, 255u);
  uint64_t previous = 0;
  for (const DecodedGlyph& g : block.glyphs) {
    EXPECT_TRUE(g.id >= 32 && g.id <= 255 && (g.id <= 126 || g.id >= 160)) << g.id;
    // Strictly rising ids also rule out duplicates.
    EXPECT_GT(g.id, previous);
    previous = g.id;
    // Every bitmap has its 3-pixel border; only a glyph without ink has none.
    if (g.bitmap) {
      // The border adds 3 on each side and each pixel is one byte: a glyph of 10 by 12 needs 16 *
      // 18 = 288 bytes.
      EXPECT_EQ(g.bitmap, (g.width + 6) * (g.height + 6)) << g.id;
    }
    if (g.id == 'A' || g.id == 0xE9) {
      EXPECT_GT(g.bitmap, 0u) << g.id;
    }
    if (g.id == ' ') {
      EXPECT_EQ(g.bitmap, 0u);
    }
    // This holds for the space as well, which has no bitmap but must still move the pen.
    EXPECT_GT(g.advance, 0u) << g.id;
  }

  const DecodedBlock punctuation = decode(get("GET", "/static/glyphs/x/8192-8447.pbf").body);
  EXPECT_EQ(punctuation.range, "8192-8447");
  ASSERT_FALSE(punctuation.glyphs.empty());
  EXPECT_EQ(punctuation.glyphs.back().id, 8364u);  // the euro sign
  const DecodedBlock extended = decode(get("GET", "/static/glyphs/x/256-511.pbf").body);
  EXPECT_EQ(extended.range, "256-511");
  EXPECT_GT(extended.glyphs.size(), 100u);
}

TEST_F(TileRoutes, OtherRangesAreEmptyButStillBlocks) {
  // The suffix must be there once and in lower case, and a well-formed range without glyphs is no
  // error. A body of zero bytes is a valid message with no fields.
  for (const char* range : {"0-255", "0-255.PBF", "512-767.pbf", "..", "0-255.pbf.pbf"}) {
    Reply r = get("GET", std::string("/static/glyphs/Open%20Sans%20Bold/") + range);
    EXPECT_EQ(r.status, 200u) << range;
    EXPECT_EQ(r.header("content-type"), "application/x-protobuf") << range;
    EXPECT_TRUE(r.body.empty()) << range;
  }
}

// A stub opener first on the search path that writes its arguments down.
class UpdateRoutes : public TileRoutes {
 protected:
  void SetUp() override {
    // The openers' ends signal this process: the signal goes to the client's
    // threads, not to the test's blocking reads, which it would interrupt.
    sigset_t chld;
    // The set has to be emptied before a signal is added, since its starting content is undefined.
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old_mask_);
    TileRoutes::SetUp();
    // The value is copied because a later setenv may invalidate the pointer from getenv.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    bin_ = dir_ / "bin";
    // The folder stays empty unless a test calls install_stub, which is how a missing opener is
    // simulated.
    std::filesystem::create_directories(bin_);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    // The client is torn down while SIGCHLD is still blocked in this thread; the old mask returns
    // last.
    TileRoutes::TearDown();
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  void install_stub() {
    // Each writes down its arguments, then its process id.
    std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#:$1\" >> '" << (dir_ / "opened").string()
                                     << "'\necho $$ >> '" << (dir_ / "pids").string() << "'\n";
    // The temporary stream has closed at the end of its statement, so the script is complete and
    // no longer open for writing, which would keep it from being run.
    std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
  }
  void set_server_url(std::string url) {
    // The address changes in the running client, so a test can switch it between requests.
    state().client_config->write([&](config::ClientConfig& c) { c.server_url = std::move(url); });
  }
  AppState& state() { return client_->state; }

  std::string old_path_;
  std::filesystem::path bin_;
  sigset_t old_mask_{};
};

// Children of this process that have ended and were not reaped.
int defunct_children() {
  int n = 0;
  DIR* proc = ::opendir("/proc");
  while (dirent* e = ::readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    // Many entries of /proc are not processes and have no stat file, and a process may end during
    // the walk. Both are skipped.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself contain spaces or parentheses, so the
    // last one is sought. In "12 (a) b) Z 7" the text after it gives state Z and parent 7.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    rest >> state >> ppid;
    if (ppid == ::getpid() && state == 'Z') ++n;
  }
  ::closedir(proc);
  return n;
}

TEST_F(UpdateRoutes, InfoFollowsTheAnnouncedVersionAndTheServerAddress) {
  // Both trailing slashes must go, leaving a single one before telecharger.
  set_server_url("https://cop.example.invalid//");
  Reply r = get("GET", "/api/app-update");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body,
            R"({"current":"1.7.2","latest":null,"outdated":false,"download_url":"https://cop.example.invalid/telecharger"})");
  // The spaces and the v do not prevent the comparison with 1.7.2, yet latest repeats the text
  // exactly as announced.
  state().sync_status->write([](SyncStatus& s) { s.server_version = " v1.8.0 "; });
  EXPECT_EQ(get("GET", "/api/app-update").body,
            R"({"current":"1.7.2","latest":" v1.8.0 ","outdated":true,"download_url":"https://cop.example.invalid/telecharger"})");
}

TEST_F(UpdateRoutes, OpenHandsTheAddressToTheOpenerAndReapsIt) {
  install_stub();
  set_server_url("http://127.0.0.1:9/");
  for (int i = 0; i < 10; ++i) {
    Reply r = get("POST", "/api/app-update/open");
    EXPECT_EQ(r.status, 204u);
    EXPECT_TRUE(r.body.empty());
  }
  // Every opener has ended and been reaped, not merely written its line.
  std::vector<pid_t> left;
  (void)testing::wait_until([&] {
    std::istringstream pids(testing::read_file(dir_ / "pids"));
    // The list is rebuilt on each poll, so after a timeout it names only the openers still left at
    // the last look.
    left.clear();
    int count = 0;
    for (pid_t pid; pids >> pid; ++count)
      if (!testing::child_reaped(pid)) left.push_back(pid);
    // The count matters because an empty list is also what a poll sees before any opener has
    // written its id. The stub writes its address line first, so ten ids mean ten complete address
    // lines.
    return count == 10 && left.empty();
  });
  EXPECT_TRUE(left.empty()) << left.size() << " openers not reaped";
  const std::string opened = testing::read_file(dir_ / "opened");
  std::string want;
  for (int i = 0; i < 10; ++i) want += "1:http://127.0.0.1:9/telecharger\n";
  // All lines are identical, so the order in which the openers ran does not matter. The leading 1
  // shows that the address was passed as the only argument.
  EXPECT_EQ(opened, want);
  EXPECT_EQ(defunct_children(), 0);
}

TEST_F(UpdateRoutes, OnlyWebAddressesAreOpened) {
  install_stub();
  // The scheme is matched in lower case only, so even HTTPS in capitals is refused.
  for (const char* url : {"", "HTTPS://cop.example.invalid", "file:///etc/passwd", "ftp://x"}) {
    set_server_url(url);
    EXPECT_EQ(get("POST", "/api/app-update/open").status, 400u) << url;
  }
  // The stub creates this file on its first run, so its absence shows that no opener wrote
  // anything.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "opened"));
}

TEST_F(UpdateRoutes, WithoutAnOpenerTheAnswerIs500) {
  acquisition::testing::LogCapture logs;
  ::setenv("PATH", bin_.c_str(), 1);  // an empty folder
  set_server_url("https://cop.example.invalid");
  EXPECT_EQ(get("POST", "/api/app-update/open").status, 500u);
  EXPECT_EQ(get("POST", "/api/app-update/open").status, 500u);
  const auto lines = logs.matching("Ouverture du navigateur impossible : ");
  // Each failed request logs its own line; the second is not suppressed as a repeat.
  ASSERT_EQ(lines.size(), 2u) << logs.all();
  EXPECT_NE(lines[0].find("WARN"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("brelmor_client::update"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace brelmor::client
