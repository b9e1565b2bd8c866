// The sources against real pseudo-terminals, loopback sockets and files.
#include "brelmor/client/acquisition/sources.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/acquisition_fixture.h"
#include "brelmor/client/acquisition/serial_port.h"

namespace brelmor::client::acquisition {
namespace {

using client::testing::TempDir;
using client::testing::write_file;
using namespace std::chrono_literals;
using namespace testing;

// The master side of a pseudo-terminal pair; the slave's path is the device.
class PseudoTerminal {
 public:
  // The slave cannot be opened until grantpt and unlockpt have succeeded. If a step fails, the
  // device path stays empty, which the first serial test checks.
  PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) device_ = ::ptsname(master_);
  }
  ~PseudoTerminal() { close(); }
  const std::string& device() const { return device_; }
  // The negation uses the result, since a plain cast to void does not silence the unused-result
  // warning in GCC.
  void write(const std::string& bytes) const { (void)!::write(master_, bytes.data(), bytes.size()); }
  // May be called again: the descriptor is set to -1, so the destructor does not close a number
  // that has since been reused. Closing the master hangs up the slave, which the reader sees as
  // the end of the stream or a read error.
  void close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string device_;
};

// Runs one source coroutine together with a collector for its lines. Members are destroyed in
// reverse order, so the collector goes before the pool that both sessions run on.
struct Source {
  runtime::RuntimePool pool{2};
  LineChannel channel = make_line_channel();
  std::shared_ptr<runtime::Session> task;
  std::unique_ptr<Collector> collected;

  template <class Start>
  explicit Source(Start start) {
    // Moved out of the channel, so that no sender stays behind in the member. The session's
    // closure then holds the last one, and the collector sees the end when the source finishes.
    LineSender tx = std::move(channel.sender);
    task = runtime::spawn_session(pool.executor(), [start, tx]() { return start(tx); });
    collected = std::make_unique<Collector>(pool, std::move(channel.receiver));
  }
  ~Source() {
    // Ends sources that would otherwise retry for ever, and waits until the coroutine has stopped
    // before the members go.
    task->cancel();
    wait_until([&] { return task->is_finished(); });
  }
  bool wait_lines(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    return wait_until([&] { return collected->size() >= n; }, limit);
  }
};

TEST(SerialSource, ReadsTrimmedLinesFromAPseudoTerminal) {
  LogCapture logs;
  PseudoTerminal pty;
  ASSERT_FALSE(pty.device().empty());
  Source src([dev = pty.device()](LineSender tx) { return read_serial_source(dev, 4800, tx); });
  // The log line shows that the port is open and set up; bytes are written only after that.
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée sur " + pty.device() + " (4800 bauds)"); }));
  EXPECT_EQ(logs.count("INFO brelmor_nmea::serial: Acquisition NMEA démarrée"), 1u);
  // Three lines go in and two come out: the blank one is dropped, and the other is trimmed of its
  // blanks and both carriage returns.
  pty.write("$GPRMC,1*00\r\n  \r\n  $B*11  \r\r\n");
  ASSERT_TRUE(src.wait_lines(2));
  EXPECT_EQ(src.collected->lines(), (std::vector<std::string>{"$GPRMC,1*00", "$B*11"}));
}

TEST(SerialSource, HoldsTheDeviceExclusively) {
  LogCapture logs;
  PseudoTerminal pty;
  Source src([dev = pty.device()](LineSender tx) { return read_serial_source(dev, 4800, tx); });
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée"); }));
  // Another opener of the same device, ours or anyone's, is refused.
  boost::asio::io_context ctx;
  // An independent port object in the same process. The refusal must come back through `ec`, not
  // as an exception.
  boost::asio::serial_port other(ctx);
  boost::system::error_code ec;
  open_nmea_serial_port(other, pty.device(), 4800, ec);
  EXPECT_TRUE(ec);
  // The terminal's own exclusive mode does not bind the superuser; the
  // advisory lock above still does.
  if (::geteuid() != 0) {
    int fd = ::open(pty.device().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_LT(fd, 0);
    if (fd >= 0) ::close(fd);
  }
}

TEST(SerialSource, AcceptsStandardAndOtherSpeeds) {
  PseudoTerminal pty;
  // The last speed is not one of the standard rates. Each port closes at the end of its pass;
  // otherwise its exclusive hold would make the next open fail.
  for (uint32_t speed : {4800u, 38400u, 115200u, 12345u}) {
    boost::asio::io_context ctx;
    boost::asio::serial_port port(ctx);
    boost::system::error_code ec;
    open_nmea_serial_port(port, pty.device(), speed, ec);
    EXPECT_FALSE(ec) << speed << ": " << ec.message();
  }
}

TEST(SerialSource, RetriesAMissingDeviceAndAClosedOne) {
  LogCapture logs;
  Source missing([](LineSender tx) { return read_serial_source("/dev/brelmor-absent", 4800, tx); });
  // The system's own error text stands between the two parts, so they are looked for separately.
  ASSERT_TRUE(wait_until([&] {
    return logs.count("WARN brelmor_client::acquisition: Erreur d'ouverture du port série '/dev/brelmor-absent': ") &&
           logs.count(" — nouvelle tentative dans 5 s");
  }));

  auto pty = std::make_unique<PseudoTerminal>();
  const std::string dev = pty->device();
  Source src([dev](LineSender tx) { return read_serial_source(dev, 4800, tx); });
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée sur " + dev); }));
  pty->write("$A*00\n");
  ASSERT_TRUE(src.wait_lines(1));
  pty.reset();  // the other end goes away: the end of the device's stream
  // Closing the master can reach the reader as a plain end or as an I/O error, depending on the
  // system. Either is accepted, as both lead to a new attempt.
  ASSERT_TRUE(wait_until([&] {
    return logs.count("WARN brelmor_client::acquisition: Port " + dev + " fermé, réouverture dans 5 s\n") ||
           logs.count("Erreur de lecture I/O sur le port série: ");
  })) << logs.all();
  // Five seconds later the device is tried again: it is gone (an open
  // error), unless another program on the machine was given the same
  // terminal number meanwhile, which then opens.
  ASSERT_TRUE(wait_until([&] {
    return logs.count("Erreur d'ouverture du port série '" + dev + "'") ||
           logs.count("Acquisition NMEA démarrée sur " + dev) >= 2;
  }, 20000ms)) << logs.all();
  // Failing to open the port again must not end the source.
  EXPECT_FALSE(src.task->is_finished());
}

TEST(SerialSource, AnInvalidByteDropsThePassNotTheProgram) {
  LogCapture logs;
  PseudoTerminal pty;
  Source src([dev = pty.device()](LineSender tx) { return read_serial_source(dev, 4800, tx); });
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée"); }));
  // FF never occurs in UTF-8, so the second line is bad while the first is complete and good.
  pty.write("$A*00\n$B\xFF*00\n");
  ASSERT_TRUE(wait_until([&] { return logs.count("Erreur de lecture I/O sur le port série: "); })) << logs.all();
  // The error can be logged before the collector has taken the line sent
  // ahead of it: the line is awaited, not looked for at once.
  ASSERT_TRUE(src.wait_lines(1));
  EXPECT_EQ(src.collected->lines(), std::vector<std::string>{"$A*00"});
  // The port is opened again after the pause, and reads on; nothing of the
  // dropped pass comes in between.
  ASSERT_TRUE(wait_until([&] { return logs.count("Acquisition NMEA démarrée") >= 2; }, 20000ms)) << logs.all();
  // The master stayed open throughout, so the source has opened the same device again and this
  // line reaches it.
  pty.write("$C*00\n");
  ASSERT_TRUE(src.wait_lines(2));
  EXPECT_EQ(src.collected->lines(), (std::vector<std::string>{"$A*00", "$C*00"}));
}

// A loopback TCP server run by the test: accepts connections one at a time
// and sends each the next script, then closes.
class LineServer {
 public:
  // Serves as many connections as there are scripts. Declare it before the Source that connects to
  // it: the source is then destroyed first, which closes the connection the server thread may
  // still be reading from.
  explicit LineServer(std::vector<std::string> scripts) : scripts_(std::move(scripts)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero so that the kernel picks a free one, and getsockname reads it back.
    // Listening starts before the thread does, so an early client is queued rather than refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, once the descriptor and the port it relies on are set.
    thread_ = std::thread([this] {
      for (const auto& s : scripts_) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted_;
        (void)!::write(c, s.data(), s.size());
        ::shutdown(c, SHUT_WR);
        char sink[64];
        // After the write side is shut, the server reads until the client closes, so the client
        // gets the whole script and an ordinary end of stream instead of a reset.
        while (::read(c, sink, sizeof sink) > 0) {
        }
        ::close(c);
      }
    });
  }
  ~LineServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Shutting the listening socket wakes a thread blocked in accept() on Linux; accept() then
    // fails and the thread returns, so the join can finish.
    thread_.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

 private:
  std::vector<std::string> scripts_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

TEST(TcpSource, ReadsLinesAndReconnectsAfterAClose) {
  LogCapture logs;
  // The first script ends without a line feed, so `$B*00` can only be handed on when the
  // connection closes. The second is served to the reconnecting client.
  LineServer server({"$A*00\r\n \r\n$B*00", "$C*00\n"});
  Source src([addr = server.address()](LineSender tx) { return read_tcp_source(addr, tx); });
  ASSERT_TRUE(src.wait_lines(2));
  EXPECT_EQ(logs.count("INFO brelmor_client::acquisition: Acquisition NMEA TCP connectée à " + server.address()), 1u);
  ASSERT_TRUE(wait_until([&] {
    return logs.count("WARN brelmor_client::acquisition: Liaison NMEA TCP " + server.address() +
                      " fermée, reconnexion dans 5 s");
  }));
  // The limit has to exceed the pause of 5 s before the reconnection.
  ASSERT_TRUE(src.wait_lines(3, 8000ms));
  EXPECT_EQ(src.collected->lines(), (std::vector<std::string>{"$A*00", "$B*00", "$C*00"}));
  EXPECT_EQ(server.accepted(), 2);
}

TEST(TcpSource, ALineThatIsNotUtf8DropsTheConnection) {
  LogCapture logs;
  // Everything may arrive in a single read, yet `$B*00` after the bad line must not be handed on.
  LineServer server({"$A*00\n\xFF\xFE\n$B*00\n"});
  Source src([addr = server.address()](LineSender tx) { return read_tcp_source(addr, tx); });
  ASSERT_TRUE(wait_until([&] { return logs.count("Liaison NMEA TCP " + server.address() + " fermée"); }));
  // Every line the source handed on before it dropped the connection is in
  // the channel; ending the source closes it, so the collector has them all
  // once it ends.
  src.task->cancel();
  // Both conditions are needed: a finished source closes the channel, but the collector may still
  // be taking queued lines at that moment.
  ASSERT_TRUE(wait_until([&] { return src.task->is_finished() && src.collected->ended(); }));
  EXPECT_EQ(src.collected->lines(), std::vector<std::string>{"$A*00"});
}

// A socket of `type` bound to a free loopback port, held until it goes out
// of scope. A TCP one that never listens refuses connections, and while it
// is held no other socket asking for a free port is handed its port.
struct BoundPort {
  int fd;
  uint16_t port = 0;
  // Binds to port zero and reads back the number the kernel chose.
  explicit BoundPort(int type) : fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // A copy would close the same descriptor a second time, by then perhaps one that belongs to
  // something else.
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  ~BoundPort() { ::close(fd); }
};

TEST(TcpSource, AnUnreachableServerIsRetried) {
  LogCapture logs;
  const BoundPort refusing(SOCK_STREAM);
  const std::string addr = "127.0.0.1:" + std::to_string(refusing.port);
  Source src([addr](LineSender tx) { return read_tcp_source(addr, tx); });
  ASSERT_TRUE(wait_until([&] {
    // The reason in brackets is the system's and is not compared; only the start and the end of
    // the line are.
    auto l = logs.matching("WARN brelmor_client::acquisition: NMEA TCP " + addr + " injoignable (");
    return !l.empty() && l[0].find(") — nouvelle tentative dans 5 s") != std::string::npos;
  }));
}

void send_datagram(uint16_t port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

TEST(UdpSource, SplitsTrimsAndCutsDatagrams) {
  LogCapture logs;
  const uint16_t port = BoundPort(SOCK_DGRAM).port;  // let go for the source to bind
  const std::string bind = "127.0.0.1:" + std::to_string(port);
  Source src([bind](LineSender tx) { return read_udp_source(bind, tx); });
  // Waits for the bind, because a datagram sent to a port nobody holds is lost and UDP does not
  // send it again.
  ASSERT_TRUE(wait_until([&] { return logs.count("INFO brelmor_client::acquisition: Acquisition NMEA UDP active sur " + bind); }));
  send_datagram(port, "$A*00\r\n  $B*00 \r\n$C*00");
  // Only blanks, so it adds nothing to the count. The six lines awaited are three from the first
  // datagram and one each from the bad byte, the long one and `$E*00`.
  send_datagram(port, " \r\n\t\n");
  send_datagram(port, "$D\xFF*00\n");
  std::string big(3000, 'x');
  big.replace(0, 4, "$BIG");
  send_datagram(port, big);
  send_datagram(port, "$E*00");
  ASSERT_TRUE(src.wait_lines(6));
  auto lines = src.collected->lines();
  EXPECT_EQ((std::vector<std::string>(lines.begin(), lines.begin() + 3)),
            (std::vector<std::string>{"$A*00", "$B*00", "$C*00"}));
  // A datagram with a bad byte is kept, and FF becomes the replacement character U+FFFD, in UTF-8
  // EF BF BD. The stream sources drop the connection or the pass instead.
  EXPECT_EQ(lines[3], "$D\xEF\xBF\xBD*00");
  // 3000 bytes are cut to the first 2048. The other 952 do not turn up as a line of their own,
  // since the next line is already `$E*00`.
  EXPECT_EQ(lines[4], big.substr(0, 2048));
  EXPECT_EQ(lines[5], "$E*00");
}

TEST(UdpSource, ABindThatFailsEndsTheTaskWithAWarning) {
  LogCapture logs;
  const BoundPort held(SOCK_DGRAM);  // a port held by someone else
  // Three ways to fail: a port in use, a number above 65535, and one that is not a number.
  for (std::string bind : {"127.0.0.1:" + std::to_string(held.port), std::string("127.0.0.1:70000"),
                           std::string("127.0.0.1:notaport")}) {
    Source src([bind](LineSender tx) { return read_udp_source(bind, tx); });
    ASSERT_TRUE(wait_until([&] { return src.task->is_finished(); })) << bind << logs.all();
    // The newline in the searched text keeps anything from following the address. A count of one,
    // with the task finished, shows that a failed bind is not retried.
    EXPECT_EQ(logs.count("WARN brelmor_client::acquisition: Écoute NMEA UDP impossible sur " + bind + "\n"), 1u) << bind;
  }
}

TEST(ReplaySource, PlaysEachLineAsWrittenOnceThenStops) {
  LogCapture logs;
  TempDir dir;
  const auto file = dir / "trace.nmea";
  // Blank lines are skipped and the carriage return goes, but the three blanks after `$B*00` must
  // survive, unlike with the serial source.
  write_file(file, "$A*00\r\n\n   \n$B*00   \n$C*00");
  Source src([path = file.string()](LineSender tx) { return replay_nmea_file(path, tx); });
  ASSERT_TRUE(wait_until([&] { return src.task->is_finished(); }));
  EXPECT_EQ(src.collected->lines(), (std::vector<std::string>{"$A*00", "$B*00   ", "$C*00"}));
  // These are the times of arrival at the collector. Three lines have two pauses between them, and
  // only a lower bound is checked, since a busy machine can stretch them.
  auto times = src.collected->times();
  ASSERT_EQ(times.size(), 3u);
  // Each line waits for the pause after the one before.
  EXPECT_GE(times[2] - times[0], 350ms);
  auto start = logs.matching("Rejeu NMEA : " + file.string());
  auto end = logs.matching("INFO brelmor_client::acquisition: Rejeu NMEA terminé : " + file.string());
  EXPECT_EQ(start.size(), 1u);
  EXPECT_EQ(end.size(), 1u);
  // The channel closes once the replay is over.
  EXPECT_TRUE(wait_until([&] { return src.collected->ended(); }));
}

TEST(ReplaySource, StopsAtALineThatIsNotUtf8AndOnMissingFiles) {
  LogCapture logs;
  TempDir dir;
  write_file(dir / "bad.nmea", "$A*00\n$B\xFF\n$C*00\n");
  write_file(dir / "empty.nmea", "");
  {
    Source src([path = (dir / "bad.nmea").string()](LineSender tx) { return replay_nmea_file(path, tx); });
    ASSERT_TRUE(wait_until([&] { return src.task->is_finished(); }));
    EXPECT_EQ(src.collected->lines(), std::vector<std::string>{"$A*00"});
    // Stopping at the bad line is still reported as the end of the replay, just as an empty file
    // is below.
    EXPECT_EQ(logs.count("Rejeu NMEA terminé : " + (dir / "bad.nmea").string()), 1u);
  }
  {
    Source src([path = (dir / "empty.nmea").string()](LineSender tx) { return replay_nmea_file(path, tx); });
    ASSERT_TRUE(wait_until([&] { return src.task->is_finished(); }));
    EXPECT_EQ(logs.count("Rejeu NMEA terminé : " + (dir / "empty.nmea").string()), 1u);
  }
  for (std::string path : {(dir / "absent.nmea").string(), std::string()}) {
    Source src([path](LineSender tx) { return replay_nmea_file(path, tx); });
    ASSERT_TRUE(wait_until([&] { return src.task->is_finished(); }));
    // Exactly one warning and a finished task: a file that cannot be opened is given up, where the
    // serial and TCP sources would try again.
    EXPECT_EQ(logs.count("WARN brelmor_client::acquisition: Rejeu NMEA impossible (" + path + ") : "), 1u) << path;
  }
}

TEST(Simulator, FirstTickAtOnceWithTheRmcFirst) {
  Source both([](LineSender tx) { return run_simulator(tx, true, true); });
  ASSERT_TRUE(both.wait_lines(4));
  auto lines = both.collected->lines();
  // The prefix stops after the course, so the fields behind it, the date and the checksum among
  // them, are not fixed by the test.
  EXPECT_TRUE(lines[0].starts_with("$GPRMC,120000,A,4820.999,N,00433.005,W,12.0,250.0,"));
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(lines[i].starts_with("!AIVDM,1,1,,A,")) << lines[i];

  // With the first flag off and the second on, no own-ship sentence may appear among the AIS ones.
  Source ais_only([](LineSender tx) { return run_simulator(tx, false, true); });
  ASSERT_TRUE(ais_only.wait_lines(6));
  for (auto& l : ais_only.collected->lines()) EXPECT_TRUE(l.starts_with("!AIVDM")) << l;
}

}  // namespace
}  // namespace brelmor::client::acquisition
