#include "server/HttpServer.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "core/common/VideoCatalogue.h"
#include "server/Address.h"
#include "server/Crypto.h"
#include "server/Time.h"

namespace server {

namespace {

const char* const kJson = "application/json; charset=utf-8";
const char* const kDataType = "text/plain; charset=us-ascii";
const char* const kText = "text/plain; charset=utf-8";
constexpr std::size_t kChunk = 64 * 1024;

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

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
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

// If-Range names the representation the client holds a part of: a strong tag, or the date it
// was last modified. Without a match the client gets the whole of the current one.
bool RangeStillApplies(const httplib::Request& req, const std::string& etag, std::int64_t modified) {
  if (!req.has_header("If-Range")) return true;
  const std::string header = req.get_header_value("If-Range");
  std::string_view v = TrimSpace(header);
  if (!v.empty() && (v.front() == '"' || StartsWith(v, "W/"))) return !etag.empty() && v == etag;
  auto date = ParseHttpDate(v);
  return date && modified > 0 && *date == modified;
}

// Only names of the catalogue reach the file system, so a request cannot name another path.
bool IsVideoName(const std::string& name) {
  static const std::set<std::string> names(common::VideoCatalogue().begin(),
                                           common::VideoCatalogue().end());
  return names.count(name) != 0;
}

// The act of a request, only when it is a plain word, so a log line cannot be forged.
std::string SafeAct(const std::string& act) {
  if (act.empty() || act.size() > 20) return "-";
  for (char c : act)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return "?";
  return act;
}

// Control characters of a decoded path would break the one-line-per-request log.
std::string Printable(const std::string& s) {
  std::string out = s.substr(0, 200);
  for (char& c : out)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) c = '?';
  return out;
}

std::optional<std::uint64_t> Digits(std::string_view s, bool* overflow) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  *overflow = ec == std::errc::result_out_of_range;
  if (*overflow) return UINT64_MAX;
  return v;
}

std::string ReplyText(int error, const std::string& info) {
  return nlohmann::json{{"error", error}, {"info", info}}.dump();
}

std::string StatusText(int status) {
  switch (status) {
    case 400: return "bad request\n";
    case 404: return "not found\n";
    case 405: return "method not allowed\n";
    case 413: return "request too large\n";
    case 414: return "address too long\n";
    default: return "error " + std::to_string(status) + "\n";
  }
}

// The X-Forwarded-For values in the order they came.
std::vector<std::string> ForwardedFor(const httplib::Request& req) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < req.get_header_value_count("X-Forwarded-For"); ++i)
    out.push_back(req.get_header_value("X-Forwarded-For", i));
  return out;
}

}  // namespace

// What the log line of one request needs, kept from its start to its end.
struct HttpServer::Exchange {
  std::chrono::steady_clock::time_point start;
  bool started = false;  // false: the library answered before any handler saw the request
  std::string client, act;
  std::uint64_t sent = 0;
};

// A certificate with its chain and key, as loaded from their files.
struct HttpServer::TlsFiles {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  STACK_OF(X509)* chain = nullptr;
  TlsFiles() = default;
  TlsFiles(const TlsFiles&) = delete;
  TlsFiles& operator=(const TlsFiles&) = delete;
  ~TlsFiles() {
    X509_free(cert);
    EVP_PKEY_free(key);
    sk_X509_pop_free(chain, X509_free);
  }

  // Throws std::runtime_error saying what is wrong with the files.
  static std::shared_ptr<const TlsFiles> Load(const std::string& certFile, const std::string& keyFile) {
    auto t = std::make_shared<TlsFiles>();
    BIO* bio = BIO_new_file(certFile.c_str(), "r");
    if (!bio) throw std::runtime_error("cannot read the TLS certificate " + certFile);
    t->cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    t->chain = sk_X509_new_null();
    while (X509* more = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) sk_X509_push(t->chain, more);
    BIO_free(bio);
    ERR_clear_error();  // the end of the file reads as an error
    if (!t->cert) throw std::runtime_error("no certificate in " + certFile);
    bio = BIO_new_file(keyFile.c_str(), "r");
    if (!bio) throw std::runtime_error("cannot read the TLS key " + keyFile);
    t->key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ERR_clear_error();
    if (!t->key) throw std::runtime_error("no private key in " + keyFile);
    if (X509_check_private_key(t->cert, t->key) != 1) {
      ERR_clear_error();
      throw std::runtime_error("the key " + keyFile + " does not belong to the certificate " + certFile);
    }
    return t;
  }
};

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

RangeRequest ReadRange(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = TrimSpace(header);
  auto eq = header.find('=');
  if (eq == std::string_view::npos) return whole;
  std::string unit(TrimSpace(header.substr(0, eq)));
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view ranges = TrimSpace(header.substr(eq + 1));
  // Several ranges would go out as a multipart body, which no client of this server asks
  // for: they get the whole, as a server may answer any Range.
  if (unit != "bytes" || ranges.find(',') != std::string_view::npos) return whole;
  auto dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = TrimSpace(ranges.substr(0, dash)), b = TrimSpace(ranges.substr(dash + 1));
  bool overA = false, overB = false;
  auto first = Digits(a, &overA), last = Digits(b, &overB);
  if ((!a.empty() && !first) || (!b.empty() && !last) || (!first && !last)) return whole;
  RangeRequest r;
  if (!first) {  // the last N bytes
    if (*last == 0 || size == 0) return {RangeRequest::Unsatisfiable};
    r.first = *last >= size ? 0 : size - *last;
    r.last = size - 1;
  } else {
    if (last && *last < *first) return whole;  // not a range at all
    if (*first >= size) return {RangeRequest::Unsatisfiable};
    r.first = *first;
    r.last = last ? std::min(*last, size - 1) : size - 1;
  }
  r.kind = RangeRequest::Part;
  return r;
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

HttpServer::HttpServer(Api& api, const std::vector<DataFile>& files, HttpOptions options, Log& log)
    : api_(api), files_(PrepareDataFiles(files)), options_(std::move(options)), log_(log) {
  if (!options_.tlsCert.empty() || !options_.tlsKey.empty()) {
    tlsFiles_ = TlsFiles::Load(options_.tlsCert, options_.tlsKey);
    auto ssl = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) { return SetUpTls(&ctx); });
    if (!ssl->is_valid())
      throw std::runtime_error("cannot use the TLS certificate " + options_.tlsCert + " with key " +
                               options_.tlsKey);
    server_ = std::move(ssl);
    tls_ = true;
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  server_->set_tcp_nodelay(true);
  // The library closes a kept-alive connection after 5 requests by default, which costs a busy
  // client a new connection (and a TLS handshake) every fifth request. A bound remains, so that
  // busy clients still take turns for the serving threads.
  server_->set_keep_alive_max_count(100);
  int threads = std::max(1, options_.threads);
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  server_->set_socket_options([this](int sock) {
    httplib::default_socket_options(sock);
    listenSocket_ = sock;
  });
  // A longer body is read and let go by the library, and the endpoint refuses the request.
  server_->set_payload_max_length(options_.maxBody);
  server_->set_read_timeout(30, 0);
  server_->set_write_timeout(30, 0);
  Routes();
}

HttpServer::~HttpServer() = default;

bool HttpServer::SetUpTls(void* context) {
  auto* ctx = static_cast<SSL_CTX*>(context);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  SSL_CTX_set_min_proto_version(ctx, TLS1_1_VERSION);
  auto files = tlsFiles_;
  if (SSL_CTX_use_cert_and_key(ctx, files->cert, files->key, files->chain, 1) != 1) return false;
  // Each handshake takes the certificate loaded last, so that a reload needs no restart.
  SSL_CTX_set_cert_cb(
      ctx, [](SSL* ssl, void* self) { return PickCertificate(ssl, self); }, this);
  return true;
}

int HttpServer::PickCertificate(void* ssl, void* self) {
  auto* server = static_cast<HttpServer*>(self);
  std::shared_ptr<const TlsFiles> files;
  {
    std::lock_guard lock(server->tlsMutex_);
    files = server->tlsFiles_;
  }
  return SSL_use_cert_and_key(static_cast<SSL*>(ssl), files->cert, files->key, files->chain, 1) == 1;
}

std::string HttpServer::ReloadTls() {
  if (!tls_) return "";
  try {
    auto files = TlsFiles::Load(options_.tlsCert, options_.tlsKey);
    std::lock_guard lock(tlsMutex_);
    tlsFiles_ = std::move(files);
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

HttpServer::Exchanges& HttpServer::ShardOf(const httplib::Response& res) {
  return exchanges_[(reinterpret_cast<std::uintptr_t>(&res) >> 6) % exchanges_.size()];
}

HttpServer::Exchange& HttpServer::Begin(const httplib::Request& req, const httplib::Response& res) {
  Exchanges& shard = ShardOf(res);
  std::lock_guard lock(shard.mutex);
  auto& slot = shard.map[&res];
  // A Response is the request's own while it is served; one met again is a later request's.
  if (!slot) slot = std::make_unique<Exchange>();
  if (!slot->started) {
    *slot = Exchange{};
    slot->started = true;
    slot->start = std::chrono::steady_clock::now();
    slot->client = ClientAddress(req.remote_addr, ForwardedFor(req), options_.trustedProxies);
  }
  return *slot;
}

HttpServer::Exchange* HttpServer::Find(const httplib::Response& res) {
  Exchanges& shard = ShardOf(res);
  std::lock_guard lock(shard.mutex);
  auto it = shard.map.find(&res);
  return it == shard.map.end() ? nullptr : it->second.get();
}

bool HttpServer::PastDeadline() const {
  if (!stopRequested_) return false;
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() > deadline_.load();
}

void HttpServer::Send(const httplib::Request& req, httplib::Response& res, const char* type,
                      std::uint64_t size, Source source, const std::string& etag, std::int64_t modified) {
  res.set_header("Accept-Ranges", "bytes");
  RangeRequest range;
  if (req.has_header("Range") && RangeStillApplies(req, etag, modified))
    range = ReadRange(req.get_header_value("Range"), size);
  if (range.kind == RangeRequest::Unsatisfiable) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.set_content("range not satisfiable\n", kText);
    return;
  }
  std::uint64_t first = 0, length = size;
  res.status = 200;
  if (range.kind == RangeRequest::Part) {
    res.status = 206;
    first = range.first;
    length = range.last - range.first + 1;
    res.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                        std::to_string(range.last) + "/" + std::to_string(size));
  }
  if (length == 0) {  // a provider of no bytes would never be asked to end
    res.set_content("", type);
    return;
  }
  Exchange* exchange = Find(res);
  // All of it in one call: a stop ends the connection only between calls, so a transfer in
  // flight finishes unless the stop's grace runs out.
  res.set_content_provider(
      static_cast<std::size_t>(length), type,
      [this, source = std::move(source), first, exchange](std::size_t offset, std::size_t length,
                                                          httplib::DataSink& sink) {
        std::vector<char> scratch;
        std::uint64_t pos = offset, end = static_cast<std::uint64_t>(offset) + length;
        while (pos < end) {
          if (PastDeadline()) return false;
          std::string_view chunk = source(first + pos, static_cast<std::size_t>(std::min<std::uint64_t>(end - pos, kChunk)), scratch);
          if (chunk.empty()) return false;  // the file got shorter meanwhile
          if (!sink.write(chunk.data(), chunk.size())) return false;
          pos += chunk.size();
          if (exchange) exchange->sent += chunk.size();
        }
        return true;
      });
}

void HttpServer::ServeFile(const httplib::Request& req, httplib::Response& res,
                           const std::filesystem::path& path, const char* type) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (ec || !*in) {
    res.status = 404;
    res.set_content("not found\n", kText);
    return;
  }
  Send(req, res, type, size,
       [in](std::uint64_t offset, std::size_t max, std::vector<char>& scratch) {
         scratch.resize(max);
         in->clear();
         in->seekg(static_cast<std::streamoff>(offset));
         in->read(scratch.data(), static_cast<std::streamsize>(max));
         return std::string_view(scratch.data(), static_cast<std::size_t>(in->gcount()));
       },
       "", 0);
}

// Sent from the bytes prepared at start, never compressed again per request.
void HttpServer::ServeDataFile(const httplib::Request& req, httplib::Response& res, const ServedFile& file) {
  bool gzip = file.compresses && AcceptsGzip(req.get_header_value("Accept-Encoding"));
  const ServedFile::Form& form = gzip ? file.gzip : file.plain;
  std::int64_t modified = api_.DataFileTime(file.name);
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
  Send(req, res, kDataType, bytes->size(),
       [bytes](std::uint64_t offset, std::size_t max, std::vector<char>&) {
         return std::string_view(*bytes).substr(static_cast<std::size_t>(offset), max);
       },
       form.etag, modified);
}

void HttpServer::Health(httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  if (stopRequested_) {
    res.status = 503;
    res.set_content(R"({"status":"stopping"})", kJson);
    return;
  }
  std::string why = api_.Unhealthy();
  if (!why.empty()) {
    log_.Write("error: health check: " + why);
    res.status = 503;
    res.set_content(R"({"status":"unavailable"})", kJson);
    return;
  }
  res.status = 200;
  res.set_content(R"({"status":"ok"})", kJson);
}

void HttpServer::ServeGet(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  res.status = 200;
  if (path == "/healthz") return Health(res);
  if (StartsWith(path, "/api/grammar/")) {
    std::string name = path.substr(13);
    for (const auto& f : files_)
      if (f.name == name) return ServeDataFile(req, res, f);
  } else if (StartsWith(path, "/video/grammar/point/") && EndsWith(path, ".mp4")) {
    std::string name = path.substr(21, path.size() - 25);
    if (IsVideoName(name) && !options_.media.empty())
      return ServeFile(req, res, options_.media / "video" / (name + ".mp4"), "video/mp4");
  } else if (path == "/static/welcome.png" && !options_.media.empty()) {
    return ServeFile(req, res, options_.media / "welcome.png", "image/png");
  }
  res.status = 404;
  res.set_content("not found\n", kText);
}

std::string HttpServer::Answer(
    const httplib::Request& req, httplib::Response& res,
    const std::function<bool(const std::function<bool(const char*, std::size_t)>&)>& read,
    std::string (Api::*handler)(const Form&)) {
  Exchange& exchange = Begin(req, res);
  if (req.is_multipart_form_data()) return ReplyText(-2, "参数错误");
  std::string body;
  bool tooLong = false;
  bool complete = read([&](const char* data, std::size_t size) {
    if (body.size() + size > options_.maxBody) {
      tooLong = true;  // sent in chunks past the limit: read no further
      return false;
    }
    body.append(data, size);
    return true;
  });
  if (tooLong || res.status == 413) {
    log_.Write("error: a request body over " + std::to_string(options_.maxBody) + " bytes refused");
    return ReplyText(-2, "请求内容过大");
  }
  if (!complete) return ReplyText(-2, "参数错误");
  httplib::Params params = req.params;  // the query's, then the form's
  if (StartsWith(req.get_header_value("Content-Type"), "application/x-www-form-urlencoded"))
    httplib::detail::parse_query_text(body, params);
  Form form;
  // A repeated name keeps its first value.
  for (const auto& [k, v] : params)
    if (!form.Text(k)) form.Set(k, v);
  form.SetClient(exchange.client);
  exchange.act = SafeAct(form.Text("act").value_or(""));
  try {
    return (api_.*handler)(form);
  } catch (const std::exception& e) {
    log_.Write(std::string("error: ") + e.what());
    return R"({"error":-1,"info":"服务器内部错误，请稍后再试"})";
  }
}

void HttpServer::Routes() {
  using Handler = std::string (Api::*)(const Form&);
  auto endpoint = [this](const std::string& path, Handler handler) {
    // The body is read here, within the server's own limit, and not by the library, whose
    // cap for forms is far below it.
    server_->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res,
                                        const httplib::ContentReader& reader) {
      std::string reply = Answer(
          req, res,
          [&](const std::function<bool(const char*, std::size_t)>& take) {
            return reader([&](const char* data, std::size_t size) { return take(data, size); });
          },
          handler);
      res.status = 200;
      res.set_content(std::move(reply), kJson);
    });
  };
  endpoint("/api/version.php", &Api::Version);
  endpoint("/api/userreg.php", &Api::UserReg);
  endpoint("/grammar/userinfo.php", &Api::UserInfo);
  endpoint("/grammar/userstudy.php", &Api::UserStudy);
  endpoint("/grammar/userconfig.php", &Api::UserConfig);
  // Any other POST is refused before its body is read.
  server_->Post(R"([\s\S]*)", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader&) {
    res.status = 404;
  });
  server_->Get(R"([\s\S]*)", [this](const httplib::Request& req, httplib::Response& res) { ServeGet(req, res); });

  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    Begin(req, res);
    // Parts are cut by the handlers that serve them, never by the library.
    const_cast<httplib::Request&>(req).ranges.clear();
    if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
      res.status = 405;
      res.set_header("Allow", "GET, HEAD, POST");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Errors the library found itself get a body the client can read.
  server_->set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request& req,
                                                                          httplib::Response& res) {
    if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 416 && (req.method == "GET" || req.method == "HEAD")) {
      // A Range the library could not read is no reason to refuse: the whole is sent.
      Begin(req, res);
      const_cast<httplib::Request&>(req).ranges.clear();
      ServeGet(req, res);
      if (!res.body.empty() || res.content_provider_ || res.status == 304)
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "POST")
      res.set_content(ReplyText(-2, "参数错误"), kJson);
    else
      res.set_content(StatusText(res.status), kText);
    return httplib::Server::HandlerResponse::Handled;
  }));

  server_->set_exception_handler(
      [this](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          log_.Write(std::string("error: ") + e.what());
        } catch (...) {
        }
        res.status = 500;
      });

  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (stopRequested_) {  // this connection ends with the reply: the client is told so
      res.headers.erase("Keep-Alive");
      res.set_header("Connection", "close");
    }
    // A reply held in memory goes out like a file, so that the log counts what was sent.
    if (req.method == "HEAD" || res.body.empty()) return;
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    std::string type = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    Exchange* exchange = &Begin(req, res);
    res.set_content_provider(body->size(), type,
                             [body, exchange](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               if (!sink.write(body->data() + offset, length)) return false;
                               exchange->sent += length;
                               return true;
                             });
  });

  // Path only: no query string, form field or header can carry a secret into the log.
  server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    std::unique_ptr<Exchange> exchange;
    {
      Exchanges& shard = ShardOf(res);
      std::lock_guard lock(shard.mutex);
      auto it = shard.map.find(&res);
      if (it != shard.map.end()) {
        exchange = std::move(it->second);
        shard.map.erase(it);
      }
    }
    std::string client = exchange ? exchange->client
                                   : ClientAddress(req.remote_addr, ForwardedFor(req), options_.trustedProxies);
    std::string line = FormatLogTime(std::chrono::system_clock::now()) + " " + Printable(client) + " " +
                       Printable(req.method) + " " + Printable(req.path);
    if (exchange && !exchange->act.empty()) line += " act=" + exchange->act;
    line += " " + std::to_string(res.status) + " " + std::to_string(exchange ? exchange->sent : 0) + "B";
    if (exchange && exchange->started) {
      double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exchange->start).count();
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.1fms", ms);
      line += buf;
    } else {
      line += " -";
    }
    log_.Write(line);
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

void HttpServer::Stop(std::chrono::milliseconds grace) {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::int64_t deadline = std::chrono::duration_cast<std::chrono::nanoseconds>(now + grace).count();
  for (std::int64_t d = deadline_.load(); deadline < d && !deadline_.compare_exchange_weak(d, deadline);) {
  }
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
  auto lastCut = std::chrono::steady_clock::time_point();
  while (!finished_) {
    // A client that stopped reading holds its transfer in a write that only its timeout
    // would end: once the grace is over, what is still connected is shut down.
    if (PastDeadline() && std::chrono::steady_clock::now() - lastCut > std::chrono::seconds(1)) {
      lastCut = std::chrono::steady_clock::now();
      CutConnections();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void HttpServer::CutConnections() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof local, peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
      continue;
    int port = -1;
    if (local.ss_family == AF_INET) port = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
    if (local.ss_family == AF_INET6) port = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
    // Only this server's connections have its port on this side.
    if (port == port_) ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace server
