// Runs the real desktop shell with a stand-in start-up, so that the window can
// be tested end to end: the start-up binds a tiny HTTP responder on
// 127.0.0.1, draws a session secret, writes brelmor-session.json beside the
// settings file (mode 0600) and returns the address and the secret.
//
// The responder serves one page for every GET and appends one line per
// request to the file named by SHELL_PROBE_RECORD:
//   "GET / cookie=ok"       the request carried brelmor_session=<secret>
//   "GET / cookie=missing"  it did not
// (and likewise for the page's own report, "GET /report?... cookie=ok").
// Before anything else the start-up appends "start <settings path>".
// With SHELL_PROBE_FAIL set, the start-up fails with that text instead. With
// SHELL_PROBE_HOLD naming a file, the start-up waits (at most 60 s) until that
// file exists, so a test can look at the screen while it runs. With
// SHELL_PROBE_ADDRESS_SUFFIX, that text is appended to the address it returns
// (after the session file is written), to stand for a broken answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "shell.h"

namespace {

std::mutex g_record_mutex;

void record(const std::string& line) {
  const char* path = std::getenv("SHELL_PROBE_RECORD");
  if (path == nullptr) return;
  std::lock_guard<std::mutex> lock(g_record_mutex);
  std::ofstream out(path, std::ios::app);
  out << line << '\n';
}

std::string random_secret() {
  unsigned char bytes[32];
  std::ifstream urandom("/dev/urandom", std::ios::binary);
  urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The page: a flat green field with a heading, easy to find in a screenshot.
// Its script reports what the page can reach: whether the shell put a
// native bridge into the page (window.webkit) and whether the session cookie
// is readable from script (it must not be).
const char* page =
    "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Sonde</title></head>"
    "<body style=\"margin:0;background:#2E7D32;color:#FFFFFF;font-family:sans-serif\">"
    "<h1 style=\"margin:40px\">Poste de bord : page de test</h1>"
    "<script>fetch('/report?webkit=' + typeof window.webkit + '&cookie_visible=' +"
    " document.cookie.includes('brelmor_session'));</script></body></html>";

void serve_connection(int fd, std::string secret) {
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  size_t line_end = head.find("\r\n");
  if (line_end == std::string::npos) {
    close(fd);
    return;
  }
  std::string request_line = head.substr(0, line_end);
  std::string method = request_line.substr(0, request_line.find(' '));
  size_t path_start = request_line.find(' ') + 1;
  std::string path = request_line.substr(path_start, request_line.find(' ', path_start) - path_start);
  bool cookie_ok = false;
  size_t pos = line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string line = head.substr(pos, end - pos);
    if (strncasecmp(line.c_str(), "cookie:", 7) == 0) {
      // "; "-separated pairs; compare whole pairs only.
      std::string pairs = " ";
      pairs.append(line, 7, std::string::npos);
      pairs += ';';
      std::string wanted = " brelmor_session=";
      wanted += secret;
      wanted += ';';
      if (pairs.find(wanted) != std::string::npos) cookie_ok = true;
    }
    pos = end + 2;
  }
  record(method + " " + path + " cookie=" + (cookie_ok ? "ok" : "missing"));
  std::string body = path == "/" ? page : "";
  std::string status = path == "/" || path.rfind("/report?", 0) == 0 ? "200 OK" : "404 Not Found";
  std::string answer = "HTTP/1.1 " + status +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
  send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  close(fd);
}

brelmor::shell::StartResult start_probe(const std::string& config_path, const std::string& listen_address) {
  record("start " + config_path);
  if (const char* hold = std::getenv("SHELL_PROBE_HOLD")) {
    struct stat st;
    for (int i = 0; i < 600 && stat(hold, &st) != 0; ++i) usleep(100 * 1000);
  }
  if (const char* fail = std::getenv("SHELL_PROBE_FAIL")) return brelmor::Unexpected{std::string(fail)};
  if (listen_address != "127.0.0.1:0")
    return brelmor::Unexpected{"adresse d'écoute inattendue : " + listen_address};

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return brelmor::Unexpected{std::string("écoute impossible : ") + std::strerror(errno)};
  std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::string secret = random_secret();

  std::string dir = config_path.substr(0, config_path.rfind('/'));
  std::string session_path = dir + "/brelmor-session.json";
  int sf = open(session_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (sf >= 0) {
    std::string json = "{\"url\":\"http://" + address + "/\",\"token\":\"" + secret + "\"}";
    ssize_t ignored = write(sf, json.data(), json.size());
    (void)ignored;
    close(sf);
  }

  // The responder lives until the process ends, like the real local server.
  std::thread([fd, secret] {
    while (true) {
      int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::thread(serve_connection, client, secret).detach();
    }
  }).detach();
  if (const char* suffix = std::getenv("SHELL_PROBE_ADDRESS_SUFFIX")) address += suffix;
  return brelmor::shell::StartedClient{address, secret};
}

}  // namespace

int main() { brelmor::shell::run_program(start_probe); }
