#include "server/HttpServer.h"

#include <httplib.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "core/common/VideoCatalogue.h"
#include "server/Crypto.h"
#include "server/Time.h"

namespace server {

namespace {

const char* const kJson = "application/json; charset=utf-8";
const char* const kDataType = "text/plain; charset=us-ascii";

std::string Gzip(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("gzip: cannot start");
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: cannot compress");
  return out;
}

std::string EntityTag(const std::string& bytes) { return '"' + Sha256Hex(bytes).substr(0, 32) + '"'; }

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// If-None-Match: "*" or a list of entity tags, compared weakly (a W/ prefix is ignored).
bool TagListMatches(std::string_view list, std::string_view etag) {
  if (TrimSpace(list) == "*") return true;
  while (!list.empty()) {
    auto comma = list.find(',');
    std::string_view tag = TrimSpace(list.substr(0, comma));
    if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
    if (tag == etag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// The client's copy is current: its tag matches or, without tags, its date is not older.
bool NotModified(const httplib::Request& req, const std::string& etag, std::int64_t modified) {
  if (req.has_header("If-None-Match"))
    return TagListMatches(req.get_header_value("If-None-Match"), etag);
  if (modified > 0 && req.has_header("If-Modified-Since")) {
    auto since = ParseHttpDate(req.get_header_value("If-Modified-Since"));
    return since && modified <= *since;
  }
  return false;
}

// Only names of the catalogue reach the file system, so a request cannot name another path.
bool IsVideoName(const std::string& name) {
  static const std::set<std::string> names(common::VideoCatalogue().begin(),
                                           common::VideoCatalogue().end());
  return names.count(name) != 0;
}

void ServeFile(const std::filesystem::path& path, const char* type, httplib::Response& res) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) {
    res.status = 404;
    res.set_content("not found\n", "text/plain; charset=utf-8");
    return;
  }
  res.set_content_provider(static_cast<std::size_t>(size), type,
                           [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buf[64 * 1024];
                             in->clear();
                             in->seekg(static_cast<std::streamoff>(offset));
                             std::size_t want = std::min(length, sizeof buf);
                             in->read(buf, static_cast<std::streamsize>(want));
                             auto got = static_cast<std::size_t>(in->gcount());
                             if (got == 0) return false;
                             return sink.write(buf, got);
                           });
}

// The act of a request, only when it is a plain word, so a log line cannot be forged.
std::string SafeAct(const httplib::Request& req) {
  auto act = req.get_param_value("act");
  if (act.empty() || act.size() > 20) return "-";
  for (char c : act)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return "?";
  return act;
}

// Control characters of a decoded path would break the one-line-per-request log.
std::string Printable(const std::string& s) {
  std::string out = s.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

}  // namespace

bool AcceptsGzip(std::string_view header) {
  // Codings with optional weights: "gzip, deflate;q=0.5, *;q=0".
  std::optional<bool> gzip, any;
  while (!header.empty()) {
    auto comma = header.find(',');
    std::string_view item = TrimSpace(header.substr(0, comma));
    header.remove_prefix(comma == std::string_view::npos ? header.size() : comma + 1);
    auto semi = item.find(';');
    std::string coding(TrimSpace(item.substr(0, semi)));
    for (char& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool wanted = true;
    while (semi != std::string_view::npos) {
      item.remove_prefix(semi + 1);
      semi = item.find(';');
      std::string_view param = TrimSpace(item.substr(0, semi));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        wanted = std::strtod(std::string(param.substr(2)).c_str(), nullptr) > 0;
    }
    if (coding == "gzip" || coding == "x-gzip") gzip = wanted;
    if (coding == "*") any = wanted;
  }
  return gzip ? *gzip : any.value_or(false);
}

std::vector<ServedFile> PrepareDataFiles(const std::vector<DataFile>& files) {
  std::vector<ServedFile> out;
  for (const auto& f : files) {
    ServedFile s;
    s.name = f.name;
    s.plain.bytes = f.encoded;
    s.gzip.bytes = Gzip(f.encoded);
    s.plain.etag = EntityTag(s.plain.bytes);
    s.gzip.etag = EntityTag(s.gzip.bytes);
    s.compresses = s.gzip.bytes.size() < s.plain.bytes.size();
    out.push_back(std::move(s));
  }
  return out;
}

HttpServer::HttpServer(Api& api, const std::vector<DataFile>& files, HttpOptions options,
                       std::ostream& log)
    : api_(api), files_(PrepareDataFiles(files)), options_(std::move(options)), log_(log) {
  if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
    auto ssl = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(),
                                                    options_.tlsKey.c_str());
    if (!ssl->is_valid())
      throw std::runtime_error("cannot load the TLS certificate " + options_.tlsCert +
                               " or key " + options_.tlsKey);
    server_ = std::move(ssl);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->set_tcp_nodelay(true);
  int threads = std::max(1, options_.threads);
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server_->set_socket_options([this](int sock) {
    httplib::default_socket_options(sock);
    listenSocket_ = sock;
  });
  server_->set_payload_max_length(1 << 20);
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  Routes();
}

HttpServer::~HttpServer() = default;

void HttpServer::LogLine(const std::string& line) {
  std::string text = line + '\n';
  std::lock_guard lock(logMutex_);
  log_.write(text.data(), static_cast<std::streamsize>(text.size()));
  log_.flush();
}

void HttpServer::Routes() {
  using Handler = std::string (Api::*)(const Form&);
  auto endpoint = [this](const std::string& path, Handler handler) {
    server_->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
      Form form;
      // A repeated name keeps its first value.
      for (const auto& [k, v] : req.params)
        if (!form.Text(k)) form.Set(k, v);
      std::string reply;
      try {
        reply = (api_.*handler)(form);
      } catch (const std::exception& e) {
        LogLine(std::string("error: ") + e.what());
        reply = R"({"error":-1,"info":"服务器内部错误，请稍后再试"})";
      }
      res.set_content(std::move(reply), kJson);
    });
  };
  endpoint("/api/version.php", &Api::Version);
  endpoint("/api/userreg.php", &Api::UserReg);
  endpoint("/grammar/userinfo.php", &Api::UserInfo);
  endpoint("/grammar/userstudy.php", &Api::UserStudy);
  endpoint("/grammar/userconfig.php", &Api::UserConfig);

  // Sent from the bytes prepared at start, never compressed again per request.
  server_->Get(R"(/api/grammar/(g_[a-z]+\.dat))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 const ServedFile* file = nullptr;
                 for (const auto& f : files_)
                   if (f.name == req.matches[1]) file = &f;
                 if (!file) {
                   res.status = 404;
                   res.set_content("not found\n", "text/plain; charset=utf-8");
                   return;
                 }
                 bool gzip = file->compresses && AcceptsGzip(req.get_header_value("Accept-Encoding"));
                 const ServedFile::Form& form = gzip ? file->gzip : file->plain;
                 std::int64_t modified = api_.DataFileTime(file->name);
                 res.set_header("ETag", form.etag);
                 res.set_header("Vary", "Accept-Encoding");
                 res.set_header("Cache-Control", "no-cache");
                 if (modified > 0) res.set_header("Last-Modified", FormatHttpDate(modified));
                 if (NotModified(req, form.etag, modified)) {
                   res.status = 304;
                   return;
                 }
                 if (gzip) res.set_header("Content-Encoding", "gzip");
                 const std::string* bytes = &form.bytes;
                 res.set_content_provider(
                     bytes->size(), kDataType,
                     [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                       return sink.write(bytes->data() + offset, length);
                     });
               });
  server_->Get(R"(/video/grammar/point/([0-9a-z]+)\.mp4)",
               [this](const httplib::Request& req, httplib::Response& res) {
                 std::string name = req.matches[1];
                 if (!IsVideoName(name) || options_.media.empty()) {
                   res.status = 404;
                   res.set_content("not found\n", "text/plain; charset=utf-8");
                   return;
                 }
                 ServeFile(options_.media / "video" / (name + ".mp4"), "video/mp4", res);
               });
  server_->Get("/static/welcome.png", [this](const httplib::Request&, httplib::Response& res) {
    if (options_.media.empty()) {
      res.status = 404;
      return;
    }
    ServeFile(options_.media / "welcome.png", "image/png", res);
  });

  server_->set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          LogLine(std::string("error: ") + e.what());
        } catch (...) {
        }
        res.status = 500;
      });
  // Path only: no query string, form field or header can carry a secret into the log.
  server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::string line = FormatDateTime(SystemClock().Now()) + " " + req.remote_addr + " " +
                       req.method + " " + Printable(req.path);
    if (req.method == "POST") line += " act=" + SafeAct(req);
    std::string size = res.has_header("Content-Length") ? res.get_header_value("Content-Length")
                                                        : std::to_string(res.body.size());
    line.append(" ").append(std::to_string(res.status)).append(" ").append(size).append("B");
    LogLine(line);
  });
}

int HttpServer::Bind() {
  if (options_.port == 0)
    port_ = server_->bind_to_any_port(options_.host);
  else
    port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  // The library listens with a queue of 5: clients that connect in a burst beyond it are
  // dropped and try again a second later. Listening again only lengthens the queue.
  if (port_ >= 0 && listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
  return port_;
}

std::string HttpServer::Root() const {
  std::string host = options_.host.find(':') != std::string::npos ? "[" + options_.host + "]"
                                                                   : options_.host;
  return std::string(tls_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_) + "/";
}

bool HttpServer::Run() {
  started_ = true;
  bool ok = stopRequested_ || server_->listen_after_bind();
  finished_ = true;
  return ok;
}

void HttpServer::Stop() {
  // The library ignores a stop before its loop runs, and must not be stopped twice.
  if (stopRequested_.exchange(true)) {
    while (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return;
  }
  while (!finished_) {
    if (started_ && server_->is_running()) {
      server_->stop();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  while (!finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace server
