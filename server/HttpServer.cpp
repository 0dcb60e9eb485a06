#include "server/HttpServer.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "core/common/VideoCatalogue.h"
#include "server/Time.h"

namespace server {

namespace {

const char* const kJson = "application/json; charset=utf-8";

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

HttpServer::HttpServer(Api& api, const std::vector<DataFile>& files, HttpOptions options,
                       std::ostream& log)
    : api_(api), files_(files), options_(std::move(options)), log_(log) {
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
  server_->set_payload_max_length(1 << 20);
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  Routes();
}

HttpServer::~HttpServer() = default;

void HttpServer::LogLine(const std::string& line) {
  std::lock_guard lock(logMutex_);
  log_ << line << std::endl;
}

void HttpServer::Routes() {
  using Handler = nlohmann::json (Api::*)(const Form&);
  auto endpoint = [this](const std::string& path, Handler handler) {
    server_->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res) {
      Form form;
      // A repeated name keeps its first value.
      for (const auto& [k, v] : req.params)
        if (!form.Text(k)) form.Set(k, v);
      nlohmann::json reply;
      try {
        reply = (api_.*handler)(form);
      } catch (const std::exception& e) {
        LogLine(std::string("error: ") + e.what());
        reply = {{"error", -1}, {"info", "服务器内部错误，请稍后再试"}};
      }
      res.set_content(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
    });
  };
  endpoint("/api/version.php", &Api::Version);
  endpoint("/api/userreg.php", &Api::UserReg);
  endpoint("/grammar/userinfo.php", &Api::UserInfo);
  endpoint("/grammar/userstudy.php", &Api::UserStudy);
  endpoint("/grammar/userconfig.php", &Api::UserConfig);

  server_->Get(R"(/api/grammar/(g_[a-z]+\.dat))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 for (const auto& f : files_)
                   if (f.name == req.matches[1]) {
                     res.set_content(f.encoded, "text/plain; charset=us-ascii");
                     return;
                   }
                 res.status = 404;
                 res.set_content("not found\n", "text/plain; charset=utf-8");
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
    line += " " + std::to_string(res.status) + " " + size + "B";
    LogLine(line);
  });
}

int HttpServer::Bind() {
  if (options_.port == 0)
    port_ = server_->bind_to_any_port(options_.host);
  else
    port_ = server_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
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
