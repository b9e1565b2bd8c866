/*
 * Checks how the client's settings record is made, written and read back, against real files in a
 * temporary folder of each test. Most tests put a text on disk or save a record, load it again,
 * and compare the record, the file text, the file mode or the error chain. A SecretStore travels
 * alongside the file: saving moves credentials into it and loading merges them back, so a round
 * trip is complete only with the same store or the same keyring behind it. Apart from the last
 * test, which needs a real Secret Service, the stores are memory-only.
 */
#include "brelmor/client/config/client_config.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>
#include <sstream>

#include "temp_dir.h"

namespace brelmor::client::config {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Expected text of a freshly saved default file: two-space indent, members in this fixed order, no
// newline after the closing brace. The id is a parameter because it is drawn at random, and the
// host comes from the build. The absent optional members have no line at all, not even a null.
std::string default_file_text(const std::string& client_id) {
  const std::string host(default_server_host());
  return "{\n"
         "  \"client_id\": \"" + client_id + "\",\n"
         "  \"vessel_name\": \"Patrouilleur Côtier\",\n"
         "  \"callsign\": \"PAT-01\",\n"
         "  \"server_url\": \"https://" + host + "\",\n"
         "  \"ws_url\": \"wss://" + host + "/ws\",\n"
         "  \"gps_source\": \"simulation\",\n"
         "  \"gps_baudrate\": 4800,\n"
         "  \"ais_source\": \"simulation\",\n"
         "  \"ais_baudrate\": 38400,\n"
         "  \"offline_mode\": false,\n"
         "  \"record_nmea\": false\n"
         "}";
}

// The ten required members as file text, before any optional ones.
const char* const kRequiredMembers =
    R"("client_id":"CLI-abc123","vessel_name":"V","callsign":"C","server_url":"https://h","ws_url":"wss://h/ws",)"
    R"("gps_source":"simulation","gps_baudrate":4800,"ais_source":"simulation","ais_baudrate":38400,"offline_mode":true)";

// An id is "CLI-" and six hex digits, 16^6 = 16,777,216 possible values. Asking for more than one
// distinct id among eight draws tolerates a chance repeat but still catches an id that is
// constant.
TEST(DefaultClientConfig, DrawsALowerCaseIdEachTimeAndTakesTheBuildHost) {
  std::set<std::string> ids;
  for (int i = 0; i < 8; ++i) {
    ClientConfig c = default_client_config();
    EXPECT_TRUE(std::regex_match(c.client_id, std::regex("CLI-[0-9a-f]{6}"))) << c.client_id;
    ids.insert(c.client_id);
  }
  EXPECT_GT(ids.size(), 1u);
  ClientConfig c = default_client_config();
  const std::string host(default_server_host());
  EXPECT_FALSE(host.empty());
  // The host is pasted between a scheme and a path, so a slash inside it would shift the "/ws"
  // part of the second URL.
  EXPECT_EQ(host.find('/'), std::string::npos);
  EXPECT_EQ(c.server_url, "https://" + host);
  EXPECT_EQ(c.ws_url, "wss://" + host + "/ws");
  // The optionals are tested for presence, not content: a credential set to an empty string would
  // fail here too.
  EXPECT_FALSE(c.username || c.password || c.aisstream_api_key || c.record_nmea || c.offline_mode);
}

// A bare file name has an empty parent in std::filesystem, which is no usable folder name, hence
// the dot. A file directly under the root keeps "/" as its parent.
TEST(ParentDirOrDot, GivesTheParentOrDot) {
  EXPECT_EQ(parent_dir_or_dot("/a/b/brelmor-client.json"), "/a/b");
  EXPECT_EQ(parent_dir_or_dot("brelmor-client.json"), ".");
  EXPECT_EQ(parent_dir_or_dot("rel/x.json"), "rel");
  EXPECT_EQ(parent_dir_or_dot("/x.json"), "/");
}

TEST(StartupClientConfig, FirstStartWritesTheExactDefaultsPrivatelyWithoutAWord) {
  TempDir dir;
  // Neither of the two folders exists yet, so the start has to create both, and the mode of each
  // is checked below.
  auto folder = dir / "config/fr.zerlon.brelmor";
  auto file = folder / "brelmor-client.json";
  SecretStore secrets{SecretStore::MemoryOnly{}};
  std::ostringstream warnings;
  ClientConfig c = startup_client_config(file, secrets, warnings);
  EXPECT_EQ(warnings.str(), "");
  // The expected text is built from the returned id. A start that wrote one random id and returned
  // another would fail here.
  EXPECT_EQ(read_file(file), default_file_text(c.client_id));
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir / "config"), 0700u);
  // And it reads back as the same record.
  auto again = load_client_config(file, secrets);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(*again, c);
}

// The JSON text is cut off before its closing brace, so the load fails at parsing. The start must
// then keep the damaged text under another name, write new defaults in its place, and leave the
// credentials already in the store alone, although the new record carries none.
TEST(StartupClientConfig, AnUnreadableFileIsMovedAsideWithAWarningAndCredentialsStay) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  write_file(file, "{\"client_id\": 12");
  SecretStore secrets{SecretStore::MemoryOnly{}};
  secrets.set(kSecretKeyPassword, "kept");
  secrets.set(kSecretKeyAisstream, "kept-too");
  std::ostringstream warnings;
  ClientConfig c = startup_client_config(file, secrets, warnings);
  // Only the outer message of the error chain is shown in the parentheses; the parser's own detail
  // with line and column is not part of the warning.
  EXPECT_EQ(warnings.str(), "Avertissement : échec du chargement de " + file.string() + " (Format JSON invalide dans " +
                                file.string() + "), création des paramètres par défaut\n");
  EXPECT_EQ(read_file(file), default_file_text(c.client_id));
  std::vector<std::filesystem::path> aside;
  // The copy's name holds the time of the move, which the test does not know, so the folder is
  // searched by prefix.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("brelmor-client.json.invalid-")) aside.push_back(e.path());
  ASSERT_EQ(aside.size(), 1u);
  // The stamp ends the name: in a fresh folder no earlier copy exists that would call for a
  // numeric suffix.
  EXPECT_TRUE(std::regex_match(aside[0].filename().string(),
                               std::regex(R"(brelmor-client\.json\.invalid-\d{8}-\d{6})")));
  EXPECT_EQ(read_file(aside[0]), "{\"client_id\": 12");
  EXPECT_EQ(secrets.get(kSecretKeyPassword), std::optional<std::string>("kept"));
  EXPECT_EQ(secrets.get(kSecretKeyAisstream), std::optional<std::string>("kept-too"));
}

// A path that cannot be examined (a file stands where its folder should be)
// is not a first start: it goes through the load and its warning, and since
// nothing can be moved aside or written there, the defaults stay in memory.
TEST(StartupClientConfig, APathThatCannotBeExaminedWarnsAndGoesOnWithTheDefaults) {
  TempDir dir;
  write_file(dir / "plain", "not a folder");
  auto file = dir / "plain/brelmor-client.json";
  SecretStore secrets{SecretStore::MemoryOnly{}};
  std::ostringstream warnings;
  ClientConfig c = startup_client_config(file, secrets, warnings);
  // The comparison is with the whole stream, so the failed attempt to store the defaults must not
  // add a second warning to it.
  EXPECT_EQ(warnings.str(), "Avertissement : échec du chargement de " + file.string() +
                                " (Impossible de lire le fichier de configuration : " + file.string() +
                                "), création des paramètres par défaut\n");
  EXPECT_TRUE(std::regex_match(c.client_id, std::regex("CLI-[0-9a-f]{6}")));
  EXPECT_EQ(read_file(dir / "plain"), "not a folder");
}

TEST(StartupClientConfig, AGoodFileIsLoadedAsItIs) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  write_file(file, std::string("{") + kRequiredMembers + "}");
  SecretStore secrets{SecretStore::MemoryOnly{}};
  std::ostringstream warnings;
  ClientConfig c = startup_client_config(file, secrets, warnings);
  EXPECT_EQ(warnings.str(), "");
  EXPECT_EQ(c.client_id, "CLI-abc123");
  EXPECT_TRUE(c.offline_mode);
}

// Loading accepts a nested unknown member and a null username, but the record keeps neither, so
// the next save drops both from the file. The file starts at mode 0644 to show that a save also
// narrows the mode of an existing file.
TEST(SaveClientConfig, UnknownMembersAreDroppedAndNullUsernameIsLeftOut) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  write_file(file, std::string("{") + kRequiredMembers +
                       R"(,"extra":{"deep":[1,{"x":null}]},"username":null,"record_nmea":true})");
  ::chmod(file.c_str(), 0644);
  SecretStore secrets{SecretStore::MemoryOnly{}};
  auto c = load_client_config(file, secrets);
  ASSERT_TRUE(c) << c.error().full();
  EXPECT_FALSE(c->username.has_value());
  EXPECT_TRUE(c->record_nmea);
  ASSERT_TRUE(save_client_config(*c, file, secrets).ok());
  std::string text = read_file(file);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("username"), std::string::npos);
  // record_nmea is the last member written, with no comma and no newline after the brace.
  EXPECT_TRUE(text.ends_with("  \"record_nmea\": true\n}"));
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(SaveClientConfig, CredentialsGoToTheSecretStoreNeverToTheFile) {
  TempDir dir;
  // The folder "new" does not exist: the save creates it.
  auto file = dir / "new/brelmor-client.json";
  SecretStore secrets{SecretStore::MemoryOnly{}};
  ClientConfig c = default_client_config();
  c.username = "op\"érateur";
  c.password = "pw-secret";
  c.aisstream_api_key = "ais-secret";
  ASSERT_TRUE(save_client_config(c, file, secrets).ok());
  std::string text = read_file(file);
  // Both credential values contain "secret", so this one search covers them both; the next one
  // shows that not even an empty password member is written.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("password"), std::string::npos);
  EXPECT_NE(text.find("  \"username\": \"op\\\"érateur\",\n"), std::string::npos);
  EXPECT_EQ(secrets.get(kSecretKeyPassword), std::optional<std::string>("pw-secret"));
  auto back = load_client_config(file, secrets);
  ASSERT_TRUE(back);
  // The file has no credentials, so equality holds only if the load fetched both from the store.
  EXPECT_EQ(*back, c);

  // Absent credentials are removed from the store at the next save.
  c.password.reset();
  ASSERT_TRUE(save_client_config(c, file, secrets).ok());
  EXPECT_EQ(secrets.get(kSecretKeyPassword), std::nullopt);
  EXPECT_EQ(secrets.get(kSecretKeyAisstream), std::optional<std::string>("ais-secret"));
}

// The file's password takes precedence over the store's at load. The load alone does not move it:
// the save that follows writes it to the store over "from-store" and rewrites the file without it.
TEST(SaveClientConfig, APasswordFoundInTheFileWinsAndLeavesTheFileAtTheNextSave) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  write_file(file, std::string("{") + kRequiredMembers + R"(,"password":"from-file"})");
  SecretStore secrets{SecretStore::MemoryOnly{}};
  secrets.set(kSecretKeyPassword, "from-store");
  auto c = load_client_config(file, secrets);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->password, std::optional<std::string>("from-file"));
  ASSERT_TRUE(save_client_config(*c, file, secrets).ok());
  EXPECT_EQ(read_file(file).find("from-file"), std::string::npos);
  EXPECT_EQ(secrets.get(kSecretKeyPassword), std::optional<std::string>("from-file"));
}

// A process killed at any moment of a save leaves a file that loads, holding
// either the old record or the new one, never a mix or a truncated text.
TEST(SaveClientConfig, AProcessKilledDuringSavesLeavesAWholeFile) {
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  SecretStore secrets{SecretStore::MemoryOnly{}};
  ClientConfig old_record = default_client_config();
  ClientConfig new_record = default_client_config();
  // The two records differ in id already; the 20000-character name also makes their texts very
  // different in length, so a mix or a cut would not pass for either.
  new_record.vessel_name = std::string(20000, 'v');
  // The delays spread the kill from before the child's first write, perhaps, to well into its
  // loop.
  for (int delay_us : {0, 300, 1000, 3000, 10000}) {
    // Each round starts again from a whole old record, whatever the previous child left behind.
    ASSERT_TRUE(save_client_config(old_record, file, secrets).ok());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit: returning would run the inherited test code and
    // destructors a second time in the copied process.
    if (child == 0) {
      // Killed at some point in its writes: what the file holds is what the
      // test reads, not how each write ended.
      for (int i = 0; i < 2000; ++i) ignore_status(write_client_config_file(i % 2 ? old_record : new_record, file));
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay_us));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting for the child's end comes before the load, so that nothing is still writing while
    // the file is read. The status is not examined, since a child that finished its loop before
    // the signal is just as good.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    auto loaded = load_client_config(file, secrets);
    ASSERT_TRUE(loaded) << "after " << delay_us << " us: " << loaded.error().full();
    EXPECT_TRUE(*loaded == old_record || *loaded == new_record);
  }
}

TEST(SaveClientConfig, FailuresCarryTheirContext) {
  TempDir dir;
  SecretStore secrets{SecretStore::MemoryOnly{}};
  write_file(dir / "plain", "");
  // The folder cannot be made: the system error alone.
  auto no_dir = save_client_config(default_client_config(), dir / "plain/sub/brelmor-client.json", secrets);
  ASSERT_FALSE(no_dir.ok());
  EXPECT_EQ(no_dir.error().chain().size(), 1u);
  // The path is a folder: the file cannot be written.
  std::filesystem::create_directory(dir / "brelmor-client.json");
  // A folder with something in it stands at the file's own path, so the new text cannot take its
  // place. Here the error names the path, unlike the case above.
  std::filesystem::create_directory(dir / "brelmor-client.json/inner");
  auto e = save_client_config(default_client_config(), dir / "brelmor-client.json", secrets);
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message(), "Impossible d'enregistrer le fichier de configuration : " + (dir / "brelmor-client.json").string());
}

// This form is on one line and does include the credentials, unlike the file text. When present
// they stand between offline_mode and record_nmea; when absent they are left out rather than
// written as null.
TEST(SerializeClientConfig, CompactWithCredentialsWhenPresent) {
  ClientConfig c = default_client_config();
  c.client_id = "CLI-00ff00";
  c.server_url = "https://h";
  c.ws_url = "wss://h/ws";
  std::string plain = serialize_client_config(c);
  EXPECT_EQ(plain,
            R"({"client_id":"CLI-00ff00","vessel_name":"Patrouilleur Côtier","callsign":"PAT-01",)"
            R"("server_url":"https://h","ws_url":"wss://h/ws",)"
            R"("gps_source":"simulation","gps_baudrate":4800,"ais_source":"simulation","ais_baudrate":38400,)"
            R"("offline_mode":false,"record_nmea":false})");
  c.aisstream_api_key = "k";
  c.username = "u";
  c.password = "p";
  EXPECT_NE(serialize_client_config(c).find(R"("offline_mode":false,"aisstream_api_key":"k","username":"u","password":"p","record_nmea":false})"),
            std::string::npos);
}

// Each file text and what loading it gives: "" for success, else the inner
// error beneath "Format JSON invalide dans {path}".
TEST(LoadClientConfig, FileTextsAndTheirErrors) {
  const std::string req = kRequiredMembers;
  // The record may also be written as an array, its values in member order. The text is left open
  // here, 88 characters long, so that each case can add its own tail.
  const std::string req_array =
      R"(["CLI-abc123","V","C","https://h","wss://h/ws","simulation",4800,"simulation",38400,true)";
  // Columns count from 1. The required members take 217 characters, 219 with braces, so a second
  // object starts at column 220. The duplicate gps_baudrate is reported at 234: brace and members
  // end at 218, the comma is 219, the quoted name fills 220 to 233 and the colon is 234. In array
  // form ten values are enough and fourteen are the limit: with four more the text reaches 108, a
  // comma is 109, and whatever follows is reported at 110.
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"{" + req + "}", ""},
      {"{" + req + "}\n   \t\r\n", ""},
      {"{" + req + R"(,"gps_baudrate":1})", "duplicate field `gps_baudrate` at line 1 column 234"},
      {"{" + req + "}{}", "trailing characters at line 1 column 220"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `client_id` at line 1 column 2"},
      {"\"CLI\"", "invalid type: string \"CLI\", expected struct ClientConfig at line 1 column 5"},
      {"null", "invalid type: null, expected struct ClientConfig at line 1 column 4"},
      {R"({"client_id":null})", "invalid type: null, expected a string at line 1 column 17"},
      {req_array + "]", ""},
      {req_array + ",\"key\",null,null]", ""},
      {req_array + ",null,\"u\",\"p\",true]", ""},
      {req_array + ",null,null,null,true,1]", "trailing characters at line 1 column 110"},
      {req_array + ",null,null,null,true,]", "trailing comma at line 1 column 110"},
      {R"(["CLI-abc123","V","C","https://h","wss://h/ws","simulation",4800,"simulation",38400])",
       "invalid length 9, expected struct ClientConfig with 14 elements at line 1 column 84"},
  };
  TempDir dir;
  SecretStore secrets{SecretStore::MemoryOnly{}};
  auto file = dir / "brelmor-client.json";
  for (const auto& c : cases) {
    write_file(file, c.text);
    auto got = load_client_config(file, secrets);
    if (c.error.empty()) {
      EXPECT_TRUE(got) << c.text << " → " << got.error().full();
      continue;
    }
    ASSERT_FALSE(got) << c.text;
    // Exactly two links: the message with the path, and the parser's error as the root.
    ASSERT_EQ(got.error().chain().size(), 2u) << c.text;
    EXPECT_EQ(got.error().message(), "Format JSON invalide dans " + file.string()) << c.text;
    EXPECT_EQ(got.error().root(), c.error) << c.text;
  }
}

TEST(LoadClientConfig, BaudRatesTakeOnlyU32Integers) {
  const struct {
    const char* value;
    const char* error;  // nullptr: loads
  } cases[] = {
      {"4294967295", nullptr},
      {"0", nullptr},
      {"4800.0", "invalid type: floating point `4800.0`, expected u32"},
      {"-1", "invalid value: integer `-1`, expected u32"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"\"4800\"", "invalid type: string \"4800\", expected u32"},
  };
  TempDir dir;
  SecretStore secrets{SecretStore::MemoryOnly{}};
  auto file = dir / "brelmor-client.json";
  for (const auto& c : cases) {
    std::string text = std::string("{") + kRequiredMembers + "}";
    // The first "4800" in the text is the value of gps_baudrate; 38400 does not contain it. Only
    // that one value changes.
    text.replace(text.find("4800"), 4, c.value);
    write_file(file, text);
    auto got = load_client_config(file, secrets);
    if (!c.error) {
      ASSERT_TRUE(got) << c.value << got.error().full();
      // Comparing digits shows that 4294967295, the largest u32, is kept whole and not wrapped or
      // clamped.
      EXPECT_EQ(std::to_string(got->gps_baudrate), c.value);
      continue;
    }
    ASSERT_FALSE(got) << c.value;
    // Only the start is compared, because the position that follows depends on the length of the
    // value.
    EXPECT_TRUE(got.error().root().starts_with(c.error)) << got.error().root();
  }
}

TEST(LoadClientConfig, AbsentMembersTakeTheirDefaults) {
  TempDir dir;
  SecretStore secrets{SecretStore::MemoryOnly{}};
  auto file = dir / "brelmor-client.json";
  write_file(file, std::string("{") + kRequiredMembers + "}");
  auto c = load_client_config(file, secrets);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->record_nmea);
  EXPECT_FALSE(c->username.has_value());
  EXPECT_FALSE(c->password.has_value());
  // record_nmea may be absent but not null, whereas username accepts null.
  write_file(file, std::string("{") + kRequiredMembers + R"(,"record_nmea":null})");
  EXPECT_FALSE(load_client_config(file, secrets));
}

TEST(LoadClientConfig, UnreadableFilesAreReadErrors) {
  TempDir dir;
  SecretStore secrets{SecretStore::MemoryOnly{}};
  const std::string context = "Impossible de lire le fichier de configuration : ";
  auto missing = load_client_config(dir / "none.json", secrets);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), context + (dir / "none.json").string());
  EXPECT_EQ(missing.error().root(), "No such file or directory");

  // The byte f4 is "ô" in Latin-1 but invalid UTF-8 before a "t". Such a file counts as
  // unreadable, with the read context, not as bad JSON.
  write_file(dir / "latin1.json", std::string("{\"vessel_name\":\"C\xf4tier\"}"));
  auto latin1 = load_client_config(dir / "latin1.json", secrets);
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().message(), context + (dir / "latin1.json").string());

  std::filesystem::create_directory(dir / "folder.json");
  auto folder = load_client_config(dir / "folder.json", secrets);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), context + (dir / "folder.json").string());
  EXPECT_EQ(folder.error().root(), "Is a directory");

  // The NUL is added as a counted string, since a plain literal would end at it and the path would
  // lose it.
  std::string with_nul = (dir / "a").string() + std::string(1, '\0') + "b";
  auto nul = load_client_config(std::filesystem::path(with_nul), secrets);
  ASSERT_FALSE(nul);
  EXPECT_TRUE(nul.error().message().starts_with(context));
}

// With the real Secret Service of run_with_secret_service.sh.
TEST(RealSecretServiceConfig, APasswordSavedIsAbsentFromTheFileAndComesBackAtLoad) {
  if (!std::getenv("BRELMOR_SECRET_SERVICE")) GTEST_SKIP() << "needs the private keyring of run_with_secret_service.sh";
  TempDir dir;
  auto file = dir / "brelmor-client.json";
  ClientConfig c = default_client_config();
  c.username = "op";
  c.password = "pw-keyring";
  c.aisstream_api_key = "ais-keyring";
  // The keyring's time limit is not what this shows: a busy machine may
  // take more than the program's two seconds to start the keyring daemon.
  constexpr std::chrono::seconds kKeyringLimit{60};
  {
    // This store is gone before the next one is made, so what comes back below was held by the
    // service and not by the object. in_memory() must be false, or the save never reached the
    // keyring.
    SecretStore secrets{kKeyringLimit};
    ASSERT_TRUE(save_client_config(c, file, secrets).ok());
    EXPECT_FALSE(secrets.in_memory());
  }
  EXPECT_EQ(read_file(file).find("keyring"), std::string::npos);
  SecretStore fresh{kKeyringLimit};
  auto back = load_client_config(file, fresh);
  ASSERT_TRUE(back) << back.error().full();
  EXPECT_EQ(*back, c);
  EXPECT_FALSE(fresh.in_memory());
}

}  // namespace
}  // namespace brelmor::client::config
