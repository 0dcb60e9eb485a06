#pragma once
// The HTTP(S) face of the server: the protocol endpoints, the data files, the videos, the
// welcome image and the health check, one log line per request. Replies go out at once (no
// Nagle delay) on connections that are kept alive.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/Api.h"
#include "server/Course.h"
#include "server/Log.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace server {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string tlsCert, tlsKey;  // both set: HTTPS
  std::filesystem::path media;  // holds video/NAME.mp4 and welcome.png
  // Requests served at once. A save waits for its disk sync, and the saves that wait together
  // share one, so more of them in flight means more saves a second.
  int threads = 64;
  // Reverse proxies (canonical addresses) whose X-Forwarded-For names the client; without
  // them the connection's peer is the client.
  std::vector<std::string> trustedProxies;
  // The largest request body. Every limit of the endpoints fits in it; a longer request is
  // answered with a JSON refusal the app shows.
  std::size_t maxBody = 1 << 20;
};

// A data file as it goes out: its bytes plain and gzip-compressed, each with its entity tag.
struct ServedFile {
  struct Form {
    std::string bytes, etag;
  };
  std::string name;
  Form plain, gzip;
  bool compresses = false;  // the gzip form is the smaller one
};

// Prepares the data files for serving; done once, when the course is loaded.
std::vector<ServedFile> PrepareDataFiles(const std::vector<DataFile>& files);

// Whether an Accept-Encoding header value admits gzip.
bool AcceptsGzip(std::string_view acceptEncoding);

// What a Range header asks of a representation of `size` bytes. One byte range is served;
// several ranges, another unit or a malformed header are answered with the whole.
struct RangeRequest {
  enum Kind { Whole, Part, Unsatisfiable } kind = Whole;
  std::uint64_t first = 0, last = 0;  // of a part, inclusive
};
RangeRequest ReadRange(std::string_view header, std::uint64_t size);

class HttpServer {
 public:
  // Throws std::runtime_error when the TLS files cannot be loaded.
  HttpServer(Api& api, const std::vector<DataFile>& files, HttpOptions options, Log& log);
  ~HttpServer();

  // Binds the listening socket; returns the port, or -1 when it cannot be bound.
  int Bind();
  bool Tls() const { return tls_; }
  // "http://HOST:PORT/" once bound.
  std::string Root() const;
  // Serves until Stop(); returns false when serving failed.
  bool Run();
  // Stops accepting connections and lets the requests in flight finish; a transfer still
  // running `grace` from now is cut. Returns once Run() has. Safe from any thread, also
  // before Run() has started; a later call may shorten the grace.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(0));
  // Loads the certificate and key again from their files for the connections that come
  // next; those already open keep theirs. Returns why not (the old ones stay), or "".
  std::string ReloadTls();

 private:
  struct Exchange;
  struct TlsFiles;
  using Source = std::function<std::string_view(std::uint64_t offset, std::size_t max,
                                                std::vector<char>& scratch)>;

  void Routes();
  void ServeGet(const httplib::Request& req, httplib::Response& res);
  void ServeDataFile(const httplib::Request& req, httplib::Response& res, const ServedFile& file);
  void ServeFile(const httplib::Request& req, httplib::Response& res,
                 const std::filesystem::path& path, const char* type);
  void Health(httplib::Response& res);
  // The representation of `size` bytes, or the part of it the request's Range asks for.
  void Send(const httplib::Request& req, httplib::Response& res, const char* type,
            std::uint64_t size, Source source, const std::string& etag, std::int64_t modified);
  std::string Answer(const httplib::Request& req, httplib::Response& res,
                     const std::function<bool(const std::function<bool(const char*, std::size_t)>&)>& read,
                     std::string (Api::*handler)(const Form&));
  Exchange& Begin(const httplib::Request& req, const httplib::Response& res);
  Exchange* Find(const httplib::Response& res);
  bool PastDeadline() const;
  void CutConnections();
  bool SetUpTls(void* ctx);
  static int PickCertificate(void* ssl, void* self);

  Api& api_;
  const std::vector<ServedFile> files_;
  HttpOptions options_;
  Log& log_;
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::mutex tlsMutex_;
  std::shared_ptr<const TlsFiles> tlsFiles_;
  int port_ = -1;
  int listenSocket_ = -1;
  // The exchanges in flight, in shards by their reply, so that the threads serving them do
  // not wait for one lock.
  struct Exchanges {
    std::mutex mutex;
    std::unordered_map<const httplib::Response*, std::unique_ptr<Exchange>> map;
  };
  std::array<Exchanges, 32> exchanges_;
  Exchanges& ShardOf(const httplib::Response& res);
  std::atomic<bool> started_{false}, finished_{false}, stopRequested_{false};
  std::atomic<std::int64_t> deadline_{INT64_MAX};  // steady clock, nanoseconds
};

}  // namespace server
