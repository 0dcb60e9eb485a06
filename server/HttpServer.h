#pragma once
// The HTTP(S) face of the server: the protocol endpoints, the data files, the videos and
// the welcome image, one log line per request. Replies go out at once (no Nagle delay) on
// connections that are kept alive.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "server/Api.h"
#include "server/Course.h"

namespace httplib {
class Server;
}

namespace server {

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
  std::string tlsCert, tlsKey;  // both set: HTTPS
  std::filesystem::path media;  // holds video/NAME.mp4 and welcome.png
  // Requests served at once. A save waits for its disk sync, and the saves that wait together
  // share one, so more of them in flight means more saves a second.
  int threads = 64;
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

class HttpServer {
 public:
  // Throws std::runtime_error when the TLS files cannot be loaded.
  HttpServer(Api& api, const std::vector<DataFile>& files, HttpOptions options, std::ostream& log);
  ~HttpServer();

  // Binds the listening socket; returns the port, or -1 when it cannot be bound.
  int Bind();
  bool Tls() const { return tls_; }
  // "http://HOST:PORT/" once bound.
  std::string Root() const;
  // Serves until Stop(); returns false when serving failed.
  bool Run();
  // Ends Run() (from any thread, also before Run() has started) and waits for it.
  void Stop();

 private:
  void Routes();
  void LogLine(const std::string& line);

  Api& api_;
  const std::vector<ServedFile> files_;
  HttpOptions options_;
  std::ostream& log_;
  std::mutex logMutex_;
  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  int port_ = -1;
  int listenSocket_ = -1;
  std::atomic<bool> started_{false}, finished_{false}, stopRequested_{false};
};

}  // namespace server
