#pragma once
// An in-process server on a free loopback port with a clock the test moves, and a client
// that posts forms the way the app does.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/Api.h"
#include "server/Course.h"
#include "server/Crypto.h"
#include "server/HttpServer.h"
#include "server/Log.h"
#include "server/Storage.h"
#include "tests/support/TestServer.h"

namespace servertest {

inline const std::filesystem::path kFixture = GRAMMAR_SERVER_FIXTURE;

// The real program on the fixture course.
inline testsupport::ServerOptions FixtureOptions() {
  testsupport::ServerOptions o;
  o.content = kFixture;
  return o;
}

inline std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A TCP connection to the loopback port (-1 when refused), for requests written by hand.
inline int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  return fd;
}

inline std::string Gunzip(const std::string& data) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 16);
  std::string out(1 << 20, '\0'), result;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&zs, Z_NO_FLUSH);
    result.append(out.data(), out.size() - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  return rc == Z_STREAM_END ? result : "";
}

class ManualClock : public server::Clock {
 public:
  std::int64_t Now() const override { return now_.load(); }
  void Set(std::int64_t t) { now_ = t; }
  void Advance(std::int64_t s) { now_ += s; }

 private:
  std::atomic<std::int64_t> now_{1777777200};  // 2026-05-03 03:00:00 UTC
};

// The app's URL escape: UTF-8 bytes percent-escaped, space as '+'.
inline std::string Escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/grammar-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class Harness {
 public:
  // `db`: the database (an SQLite file or a postgresql:// URL), shared when two harnesses
  // stand for two server processes; empty: a file of its own.
  // The test client stands for a proxy: Post() with an address `from` sends it as the client
  // in X-Forwarded-For.
  explicit Harness(const std::filesystem::path& content = kFixture, server::ApiConfig config = {},
                   const std::string& db = "", server::HttpOptions http = TrustingLoopback())
      : course_(server::LoadCourse(content)), files_(server::BuildDataFiles(course_)) {
    config.iterations = 1000;  // keeps the tests quick; the program uses the real count
    storage_ = server::OpenStorage(db.empty() ? (dir_.path() / "db.sqlite").string() : db);
    for (const auto& f : files_) storage_->SetDataFile(f.name, {"", clock_.Now()});
    api_ = std::make_unique<server::Api>(*storage_, course_, clock_, config);
    http_ = std::make_unique<server::HttpServer>(*api_, files_, std::move(http), log_);
    port_ = http_->Bind();
    api_->SetPublicRoot(http_->Root());
    thread_ = std::thread([this] { http_->Run(); });
  }
  ~Harness() {
    http_->Stop();
    thread_.join();
  }

  std::string Root() const { return http_->Root(); }
  int port() const { return port_; }
  ManualClock& clock() { return clock_; }
  server::Storage& storage() { return *storage_; }

  static server::HttpOptions TrustingLoopback() {
    server::HttpOptions o;
    o.trustedProxies = {"127.0.0.1"};
    return o;
  }

  // Posts the fields as a form; the reply parsed (null when it is not JSON).
  nlohmann::json Post(const std::string& path, const Fields& fields, const std::string& from = "") {
    httplib::Client client("127.0.0.1", port_);
    // Each check of a password costs a deliberately slow key derivation; under a loaded
    // sanitizer build fifty at once can take longer than the client's default 5 s.
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
    std::string body;
    for (const auto& [k, v] : fields) {
      if (!body.empty()) body += '&';
      body += Escape(k) + "=" + Escape(v);
    }
    httplib::Headers headers;
    if (!from.empty()) headers.emplace("X-Forwarded-For", from);
    auto res = client.Post(path.c_str(), headers, body, "application/x-www-form-urlencoded");
    if (!res || res->status != 200) return nullptr;
    return nlohmann::json::parse(res->body, nullptr, false);
  }

  struct Account {
    std::int64_t id;
    std::string name, password, digest;
  };
  Account AddUser(const std::string& name, const std::string& password, const std::string& phone = "",
                  std::vector<server::BookRight> books = {}, int group = 3,
                  const std::string& birthday = "") {
    auto u = server::MakeNewUser(name, password, phone, group, clock_.Now(), 1000);
    u.books = std::move(books);
    u.birthday = birthday;
    auto id = storage_->AddUser(u);
    return {id.value_or(0), name, password, server::PasswordDigest(password, u.salt)};
  }

  nlohmann::json Login(const Account& a, const std::string& from = "") {
    return Post("/grammar/userinfo.php",
                {{"act", "login"}, {"id", std::to_string(a.id)}, {"pwd", a.digest}, {"major_ver", "1"},
                 {"minor_ver", "0"}, {"revision_ver", "12"}, {"client_type", "2"},
                 {"device", "Linux-abc"}, {"device_ver", "Debian"}},
                from);
  }

  // The log so far. A request's line is written just after its reply.
  std::string LogText() const { return ReadText(dir_.path() / "server.log"); }

  // The code of the newest outbox message to `phone`.
  std::string LatestCode(const std::string& phone) {
    std::string code;
    for (const auto& m : storage_->Outbox())
      if (m.phone == phone) {
        auto p = m.text.find_first_of("0123456789");
        code = m.text.substr(p, 6);
      }
    return code;
  }

 private:
  TempDir dir_;
  ManualClock clock_;
  server::Course course_;
  std::vector<server::DataFile> files_;
  std::unique_ptr<server::Storage> storage_;
  std::unique_ptr<server::Api> api_;
  server::Log log_{dir_.path() / "server.log", 0};
  std::unique_ptr<server::HttpServer> http_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace servertest
