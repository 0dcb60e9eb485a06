// The HTTP edges over loopback: byte ranges, lengths that match what is sent, encodings,
// request bodies up to the server's own limits, methods, the health check and the request
// log. Replies are read from raw sockets to their end, so that a length that promises more or
// less than comes is seen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "server/Address.h"
#include "tests/server/Harness.h"
#include "tests/support/TestDatabase.h"

using namespace servertest;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

struct Reply {
  // Stays 0 when the connection fails or the end of the headers never comes, so such a reply fails
  // any check for a real status.
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;  // everything after the headers until the server closed
  // Gives "" for a missing header as well as for an empty one; use Has where the difference
  // matters. `name` must be in lower case, as the stored names are.
  std::string Header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
  bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

// Sends `request` as it stands and reads the reply until the server closes the connection.
Reply Exchange(int port, const std::string& request) {
  // Reading goes on to the end of the stream and never looks at Content-Length, which is what lets
  // ExpectHonestLength compare the two. The request therefore has to ask for "Connection: close",
  // or the loop would wait for as long as the server keeps the connection open.
  Reply r;
  int fd = Connect(port);
  if (fd < 0) return r;
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string raw;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  std::istringstream head(raw.substr(0, end));
  std::string line;
  std::getline(head, line);
  // From "HTTP/1.1 206 Partial Content" the part after the first space is taken, and atoi stops at
  // the end of 206.
  r.status = std::atoi(line.substr(line.find(' ') + 1).c_str());
  while (std::getline(head, line)) {
    // getline splits at "\n" alone, so the "\r" of each header line is still there and would end
    // up in the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    // tolower is undefined for negative values, which a plain char may hold; hence the step
    // through unsigned char.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    r.headers.emplace(name, line.substr(line.find_first_not_of(' ', colon + 1)));
  }
  r.body = raw.substr(end + 4);
  return r;
}

// Each line in `headers` must bring its own "\r\n", since the blank line that ends the request is
// added straight behind them.
std::string Get(const std::string& path, const std::string& headers = "", const std::string& method = "GET") {
  return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n";
}

std::string PostForm(const std::string& path, const std::string& body, const std::string& headers = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + headers + "\r\n" + body;
}

// The length promised is the length sent.
void ExpectHonestLength(const Reply& r, const std::string& what) {
  // Not for replies to HEAD: they promise the length of a body that does not come.
  ASSERT_TRUE(r.Has("content-length")) << what;
  EXPECT_EQ(r.Header("content-length"), std::to_string(r.body.size())) << what;
}

// The log line of a request, once it is written (just after the reply).
std::string LogLine(Harness& h, const std::string& part) {
  // Looks through the whole log up to 500 times, 10 ms apart, so it gives up with "" after about
  // five seconds. The first match wins, so `part` has to single out the request among all that the
  // harness has logged.
  for (int i = 0; i < 500; ++i) {
    std::istringstream log(h.LogText());
    std::string line;
    while (std::getline(log, line))
      if (line.find(part) != std::string::npos) return line;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

class Http : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(media_.path() / "video");
    // The pattern repeats every 251 bytes, which does not divide the usual buffer sizes, so a
    // slice from a wrong offset differs from the expected one. Byte 4990, for example, is 4990 -
    // 19 x 251 = 221.
    for (int i = 0; i < 5000; ++i) video_.push_back(static_cast<char>(i % 251));
    std::ofstream(media_.path() / "video" / "10000000000.mp4", std::ios::binary) << video_;
    std::ofstream(media_.path() / "welcome.png", std::ios::binary);  // empty
    // Loopback counts as a trusted proxy here, so a test can name another client in the forwarded
    // header and find it in the log.
    auto options = Harness::TrustingLoopback();
    options.media = media_.path();
    h_ = std::make_unique<Harness>(kFixture, server::ApiConfig{}, "", options);
  }

  // Members are destroyed in reverse order, so the harness goes before the directory it serves
  // from.
  TempDir media_;
  std::string video_;
  std::unique_ptr<Harness> h_;
};

// The path in the URL is not the one on disk: this is served from video/10000000000.mp4 in the
// media directory.
const char* const kVideo = "/video/grammar/point/10000000000.mp4";

}  // namespace

TEST_F(Http, ByteRangesAreServedCutOrRefusedWithTheirSizes) {
  // Both ends of a range are included and the last byte is 4999, so 5000-5000 is already outside.
  // "-10" means the last ten bytes, 5000 - 10 = 4990 onwards, and "-6000" asks for more than there
  // is and gets it all, still as 206. The start with twenty nines does not fit in 64 bits and must
  // end as 416, not wrap round to a small offset.
  const struct {
    const char* range;
    int status;
    const char* contentRange;  // "" when none
    std::size_t first, length;  // of the body, in the file
  } cases[] = {
      {"", 200, "", 0, 5000},
      {"bytes=0-99", 206, "bytes 0-99/5000", 0, 100},
      {"bytes=0-0", 206, "bytes 0-0/5000", 0, 1},
      {"bytes=4990-", 206, "bytes 4990-4999/5000", 4990, 10},
      {"bytes=-10", 206, "bytes 4990-4999/5000", 4990, 10},
      {"bytes=-6000", 206, "bytes 0-4999/5000", 0, 5000},
      {"bytes=4000-99999", 206, "bytes 4000-4999/5000", 4000, 1000},  // the end is cut to the size
      {"bytes = 10-19", 206, "bytes 10-19/5000", 10, 10},
      {"bytes=99999999-", 416, "bytes */5000", 0, 0},
      {"bytes=5000-5000", 416, "bytes */5000", 0, 0},
      {"bytes=-0", 416, "bytes */5000", 0, 0},
      {"bytes=99999999999999999999-", 416, "bytes */5000", 0, 0},
      // Not a range to serve: the whole.
      {"bytes=0-1,5-6", 200, "", 0, 5000},
      {"bytes=5-3", 200, "", 0, 5000},
      {"bytes=abc", 200, "", 0, 5000},
      {"items=0-5", 200, "", 0, 5000},
      {"bytes=", 200, "", 0, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    // The empty range stands for no Range header at all, not for an empty one.
    std::string headers = *c.range ? std::string("Range: ") + c.range + "\r\n" : "";
    Reply r = Exchange(h_->port(), Get(kVideo, headers));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.Header("content-range"), c.contentRange);
    ExpectHonestLength(r, c.range);
    if (c.status != 416) {
      EXPECT_EQ(r.body, video_.substr(c.first, c.length));
      EXPECT_EQ(r.Header("accept-ranges"), "bytes");
      EXPECT_EQ(r.Header("content-type"), "video/mp4");
    }
    // HEAD says the same without the body.
    Reply head = Exchange(h_->port(), Get(kVideo, headers, "HEAD"));
    EXPECT_EQ(head.status, c.status);
    EXPECT_TRUE(head.body.empty());
    if (c.status != 416) {
      // The length must be that of the part GET would send, so "bytes=0-99" promises 100 and not
      // 5000. It is compared with the table because there is no body to measure.
      EXPECT_EQ(head.Header("content-length"), std::to_string(c.length));
    }
  }
  // An empty file, and a part of nothing.
  Reply empty = Exchange(h_->port(), Get("/static/welcome.png"));
  EXPECT_EQ(empty.status, 200);
  ExpectHonestLength(empty, "empty");
  Reply none = Exchange(h_->port(), Get("/static/welcome.png", "Range: bytes=0-\r\n"));
  // In an empty file even byte 0 lies past the end, so an open range from 0 cannot be met, while
  // the plain request before it is a normal 200 of length 0.
  EXPECT_EQ(none.status, 416);
  EXPECT_EQ(none.Header("content-range"), "bytes */0");
}

TEST_F(Http, DataFilesInBothEncodingsWithPartsAndValidators) {
  const std::string path = "/api/grammar/g_lesson.dat";
  Reply plain = Exchange(h_->port(), Get(path));
  ASSERT_EQ(plain.status, 200);
  ExpectHonestLength(plain, "plain");
  Reply gzip = Exchange(h_->port(), Get(path, "Accept-Encoding: gzip\r\n"));
  ExpectHonestLength(gzip, "gzip");
  // The test also holds for a server that does not compress: `gzip` is then a second plain reply,
  // and the checks on parts at the end compare with whatever it contained.
  const bool compresses = gzip.Header("content-encoding") == "gzip";
  if (compresses) {
    EXPECT_EQ(Gunzip(gzip.body), plain.body);
  }
  const std::string tag = plain.Header("etag"), date = plain.Header("last-modified");

  // "2-5" is four bytes, hence substr(2, 4). If-Range keeps the part only while its tag or date
  // still fits and otherwise gives the whole file, so that a client never joins pieces of two
  // versions. If-None-Match is decided before Range: a copy that is still current gets 304 even
  // when a part was asked for.
  const struct {
    std::string headers;
    int status;
    std::string body;
  } cases[] = {
      {"Range: bytes=2-5\r\n", 206, plain.body.substr(2, 4)},
      {"Range: bytes=2-5\r\nIf-Range: " + tag + "\r\n", 206, plain.body.substr(2, 4)},
      {"Range: bytes=2-5\r\nIf-Range: " + date + "\r\n", 206, plain.body.substr(2, 4)},
      {"Range: bytes=2-5\r\nIf-Range: \"older\"\r\n", 200, plain.body},
      {"Range: bytes=2-5\r\nIf-Range: W/" + tag + "\r\n", 200, plain.body},  // weak never matches
      {"Range: bytes=2-5\r\nIf-Range: Sat, 01 Jan 2000 00:00:00 GMT\r\n", 200, plain.body},
      {"If-None-Match: " + tag + "\r\n", 304, ""},
      {"If-None-Match: " + tag + "\r\nRange: bytes=0-1\r\n", 304, ""},
      {"Range: bytes=999999-\r\n", 416, "range not satisfiable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    Reply r = Exchange(h_->port(), Get(path, c.headers));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    if (c.status == 416) {
      EXPECT_EQ(r.Header("content-range"), "bytes */" + std::to_string(plain.body.size()));
    }
    // A 304 has no body, and a length it states may be that of the full file.
    if (c.status != 304) ExpectHonestLength(r, c.headers);
  }
  // A part of the compressed form is a part of what is sent.
  Reply gzPart = Exchange(h_->port(), Get(path, "Accept-Encoding: gzip\r\nRange: bytes=0-2\r\n"));
  EXPECT_EQ(gzPart.status, 206);
  EXPECT_EQ(gzPart.body, gzip.body.substr(0, 3));
  // The total after the slash is the compressed size, not the plain one. A client resuming a
  // compressed download counts its offsets in those bytes, which also requires that the file
  // compresses to the same bytes each time.
  EXPECT_EQ(gzPart.Header("content-range"), "bytes 0-2/" + std::to_string(gzip.body.size()));
}

TEST_F(Http, RepliesOfTheEndpointsHaveHonestLengthsInEveryEncoding) {
  auto a = h_->AddUser("ranger_1", "Secret123");
  std::string body = "act=load&id=" + std::to_string(a.id) + "&pwd=" + a.digest + "&book=30001";
  // With br offered as well, the reply still has to be gzip or plain: any other coding would reach
  // the JSON parser undecoded and fail.
  for (const char* encoding : {"", "Accept-Encoding: gzip\r\n", "Accept-Encoding: gzip, br\r\n"}) {
    SCOPED_TRACE(encoding);
    Reply r = Exchange(h_->port(), PostForm("/grammar/userstudy.php", body, encoding));
    EXPECT_EQ(r.status, 200);
    ExpectHonestLength(r, encoding);
    std::string text = r.Header("content-encoding") == "gzip" ? Gunzip(r.body) : r.body;
    EXPECT_EQ(json::parse(text, nullptr, false)["error"], 0) << text;
  }
  // A Range means nothing to a POST.
  Reply r = Exchange(h_->port(), PostForm("/grammar/userstudy.php", body, "Range: bytes=0-3\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(json::parse(r.body, nullptr, false)["error"], 0) << r.body;
}

// The server's own limits decide, not the library's much smaller one for forms; past the
// largest body the app is told so in its own terms.
TEST_F(Http, RequestBodiesUpToTheServersLimits) {
  auto a = h_->AddUser("ranger_2", "Secret123");
  std::string status;
  // Adding 100 and dropping the first digit pads the number to two places: 1 becomes 101 and then
  // "01", giving "300010101,1,0,0;". Each entry has 16 characters, so the field alone is 8000
  // bytes long.
  for (int q = 1; q <= 500; ++q) status += "3000101" + std::to_string(100 + q).substr(1) + ",1,0,0;";
  Fields save = {{"act", "save"},      {"id", std::to_string(a.id)}, {"pwd", a.digest},
                 {"book_id", "30001"}, {"lesson_id", "3000101"},     {"box_id", "3"},
                 {"study_loop", "0"},  {"question_status", status},  {"right", "500"},
                 {"wrong", "0"},       {"overtime", "0"},            {"valid_sec", "900"},
                 {"wrong_today", "0"}, {"right_today", "500"},       {"click_today", "500"},
                 {"outtime_today", "0"}};
  json saved = h_->Post("/grammar/userstudy.php", save);
  ASSERT_EQ(saved["error"], 0) << saved;
  // The long field must be stored exactly as sent; error 0 by itself would not show that it had
  // been cut on the way.
  EXPECT_EQ(h_->storage().Records(a.id, 30001).at(0).questionStatus, status);

  auto report = [&](std::size_t size) {
    return h_->Post("/grammar/userconfig.php",
                    {{"act", "error"}, {"id", std::to_string(a.id)}, {"pwd", a.digest},
                     {"content", std::string(size, 'x')}});
  };
  EXPECT_EQ(report(20000)["error"], 0);
  // 20000 bytes of content is the largest report taken. One more is refused for its own length,
  // far below the limit on whole bodies tried next.
  EXPECT_EQ(report(20001)["error"], -2);

  // 2 << 20 is 2097152 bytes, twice the limit of 1048576 that the log line below names.
  const std::string tooLong = "act=load&pad=" + std::string(2 << 20, 'y');
  Reply big = Exchange(h_->port(), PostForm("/grammar/userstudy.php", tooLong));
  // The refusal is a normal 200 with the error inside the JSON, the form in which the endpoints
  // report their other errors.
  EXPECT_EQ(big.status, 200);
  ExpectHonestLength(big, "too long");
  EXPECT_EQ(json::parse(big.body, nullptr, false), json::parse(R"({"error":-2,"info":"请求内容过大"})"));
  std::string chunks = "POST /grammar/userstudy.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: application/x-www-form-urlencoded\r\nTransfer-Encoding: chunked\r\n\r\n";
  // A chunked body announces no total, so the limit can only be noticed while reading. 10000 is
  // hexadecimal for 65536: sixteen chunks make exactly 1048576 bytes, the seventeenth goes over,
  // and all twenty come to 1310720.
  for (int i = 0; i < 20; ++i) chunks += "10000\r\n" + std::string(0x10000, 'z') + "\r\n";
  chunks += "0\r\n\r\n";
  Reply chunked = Exchange(h_->port(), chunks);
  EXPECT_EQ(json::parse(chunked.body, nullptr, false)["info"], "请求内容过大") << chunked.body;
  EXPECT_NE(LogLine(*h_, "error: a request body over 1048576 bytes refused"), "");

  // The connection the refusal came on goes on serving.
  httplib::Client client("127.0.0.1", h_->port());
  // Without keep-alive the second request would open a new connection and prove nothing about the
  // first.
  client.set_keep_alive(true);
  auto first = client.Post("/grammar/userstudy.php", tooLong, "application/x-www-form-urlencoded");
  ASSERT_TRUE(first);
  EXPECT_EQ(json::parse(first->body, nullptr, false)["error"], -2);
  // Any part of the refused body left unread on the connection would be taken for the start of
  // this request, so a proper answer shows that the server had dealt with all of it.
  auto second = client.Post("/grammar/userstudy.php",
                            "act=load&id=" + std::to_string(a.id) + "&pwd=" + a.digest + "&book=30001",
                            "application/x-www-form-urlencoded");
  ASSERT_TRUE(second);
  EXPECT_EQ(json::parse(second->body, nullptr, false)["error"], 0);
}

TEST_F(Http, MethodsAndPathsTheServerDoesNotServe) {
  // An unserved method gets 405 whatever the path. For an unknown path the method decides the
  // form: a POST is answered in the JSON that the app reads, a GET with a bare 404. "%2f" is an
  // encoded slash and must not let ".." climb out of the video path.
  const struct {
    std::string request;
    int status;
    bool json;
  } cases[] = {
      {"PUT /grammar/userinfo.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc", 405, false},
      {"DELETE /api/grammar/g_book.dat HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, false},
      {PostForm("/grammar/other.php", "act=check"), 404, true},
      {Get("/grammar/userinfo.php"), 404, false},
      {Get("/video/grammar/point/..%2f..%2fwelcome.png"), 404, false},
      {Get("/video/grammar/point/12345678901.mp4"), 404, false},
  };
  for (const auto& c : cases) {
    // Only the request line goes into the trace, up to its "\r", not the headers and body.
    SCOPED_TRACE(c.request.substr(0, c.request.find('\r')));
    Reply r = Exchange(h_->port(), c.request);
    EXPECT_EQ(r.status, c.status);
    ExpectHonestLength(r, "error");
    if (c.json) {
      EXPECT_EQ(json::parse(r.body, nullptr, false)["error"], -2) << r.body;
    }
    if (c.status == 405) {
      EXPECT_EQ(r.Header("allow"), "GET, HEAD, POST");
    }
  }
}

TEST_F(Http, HealthCheck) {
  Reply r = Exchange(h_->port(), Get("/healthz"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"status":"ok"})");
  EXPECT_EQ(r.Header("content-type"), "application/json; charset=utf-8");
}

// Each line: the local time in ISO 8601 with its zone, the client, the method, the path only,
// the status, the bytes sent and how long it took.
TEST_F(Http, TheLogNamesTheClientAndCountsTheBytesSent) {
  auto a = h_->AddUser("ranger_3", "Secret123");
  std::string secret = a.digest;
  h_->Post("/grammar/userinfo.php", {{"act", "logout"}, {"id", std::to_string(a.id)}, {"pwd", secret}}, "203.0.113.77");
  std::string line = LogLine(*h_, "act=logout");
  std::regex form(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d 203\.0\.113\.77 POST /grammar/userinfo\.php act=logout 200 (\d+)B \d+\.\dms$)");
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line, m, form)) << line;
  EXPECT_EQ(line.find(secret), std::string::npos);

  // Here the digest stands in the query, which must be cut off before the path is logged. The
  // count is that of the part sent, 100 bytes, and not the 5000 of the file.
  Exchange(h_->port(), Get(std::string(kVideo) + "?pwd=" + secret, "Range: bytes=0-99\r\n"));
  line = LogLine(*h_, "GET /video/");
  EXPECT_NE(line.find(" 127.0.0.1 GET /video/grammar/point/10000000000.mp4 206 100B "), std::string::npos) << line;
  EXPECT_EQ(line.find(secret), std::string::npos);

  // A transfer the client cut short is logged with what went out, not with its length.
  std::string large(32 << 20, 'v');
  // 32 MiB is meant to be far more than the socket buffers hold, so the server is still sending
  // when the client goes away. With a small file everything would already have been handed over
  // and the full length would be right.
  std::ofstream(media_.path() / "video" / "10202000000.mp4", std::ios::binary) << large;
  int fd = Connect(h_->port());
  std::string request = Get("/video/grammar/point/10202000000.mp4");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  char buf[65536];
  std::size_t got = 0;
  // Reads at least 100000 bytes first, so the transfer is under way. Closing with data still
  // unread then makes the server's further sends fail.
  while (got < 100000) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  line = LogLine(*h_, "10202000000.mp4");
  std::regex sent(R"( 200 (\d+)B )");
  ASSERT_TRUE(std::regex_search(line, m, sent)) << line;
  // Strictly less than the file: a log that took its figure from Content-Length would show the
  // full 33554432 here.
  EXPECT_LT(std::stoull(m[1]), large.size()) << line;
}

TEST(HttpClients, TheForwardedClientIsBelievedOnlyFromTrustedProxies) {
  const std::vector<std::string> proxies = {"127.0.0.1", "10.0.0.2"};
  const struct {
    const char* peer;
    std::vector<std::string> forwarded;
    std::vector<std::string> trusted;
    const char* client;
  } cases[] = {
      {"203.0.113.5", {"198.51.100.1"}, {}, "203.0.113.5"},           // no proxy trusted
      {"203.0.113.5", {"198.51.100.1"}, proxies, "203.0.113.5"},      // not from the proxy
      {"127.0.0.1", {}, proxies, "127.0.0.1"},
      {"127.0.0.1", {"198.51.100.1"}, proxies, "198.51.100.1"},
      {"127.0.0.1", {"6.6.6.6, 198.51.100.1"}, proxies, "198.51.100.1"},  // the client's own claim is not believed
      {"127.0.0.1", {"6.6.6.6, 198.51.100.1, 10.0.0.2"}, proxies, "198.51.100.1"},  // through two proxies
      {"127.0.0.1", {"6.6.6.6", "198.51.100.1"}, proxies, "198.51.100.1"},  // two headers, in order
      {"127.0.0.1", {"not-an-address"}, proxies, "127.0.0.1"},
      {"127.0.0.1", {" 2001:DB8::1 "}, proxies, "2001:db8::1"},
      {"::ffff:127.0.0.1", {"::ffff:198.51.100.2"}, proxies, "198.51.100.2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server::ClientAddress(c.peer, c.forwarded, c.trusted), c.client) << c.peer << " " << c.client;
  // An IPv6 address is reduced to its first four groups, so all addresses of one /64 network share
  // a key, while an IPv4 address is its own key.
  EXPECT_EQ(server::AddressKey("2001:db8:1:2:3:4:5:6"), "2001:db8:1:2::/64");
  EXPECT_EQ(server::AddressKey("198.51.100.7"), "198.51.100.7");
}

TEST(HttpClients, WithoutATrustedProxyTheForwardedHeaderIsIgnored) {
  // Default options name no trusted proxy, unlike those of the Http fixture, so the address given
  // to Post below has to be ignored in favour of the peer's.
  Harness h(kFixture, server::ApiConfig{}, "", server::HttpOptions{});
  h.Post("/api/version.php", {{"act", "check"}}, "198.51.100.9");
  std::string line = LogLine(h, "/api/version.php");
  EXPECT_NE(line.find(" 127.0.0.1 POST /api/version.php act=check 200 "), std::string::npos) << line;
}

// 503 while the database cannot be reached, 200 again once it can.
TEST(HealthCheck, FollowsTheDatabase) {
  if (auto why = testsupport::TestDatabase::Unavailable(testsupport::DbKind::Postgres); !why.empty())
    GTEST_SKIP() << why;
  testsupport::TestDatabase db(testsupport::DbKind::Postgres);
  Harness h(kFixture, server::ApiConfig{}, db.location());
  EXPECT_EQ(Exchange(h.port(), Get("/healthz")).status, 200);
  // New connections are barred before the open ones are dropped. The other way round, the server
  // could reconnect in between and the check would still find its database.
  db.AllowConnections(false);
  db.DropConnections();
  Reply down = Exchange(h.port(), Get("/healthz"));
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(down.body, R"({"status":"unavailable"})");
  EXPECT_NE(LogLine(h, "error: health check: "), "");
  db.AllowConnections(true);
  // The same harness is asked again without a restart, so the server has to replace its broken
  // connection by itself.
  EXPECT_EQ(Exchange(h.port(), Get("/healthz")).status, 200);
}
