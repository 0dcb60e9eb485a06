/*
 * Turns form posts and gets into libcurl transfers that run on the caller's thread and move
 * forward only inside Poll. Start checks the address, creates a Transfer and lets it join the
 * shared Multi; Poll drives the multi handle and hands each finished result to Transfer::Finish,
 * which records status, error and completion. A transfer leaves the multi handle through Detach,
 * whether it finishes, is cancelled or loses its last owner. Callers watch IsDone on the returned
 * request, so Poll has to be called repeatedly while Busy is true.
 */
#include "platform/CurlHttp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

namespace platform {

// Escapes byte by byte, so a UTF-8 character becomes several escapes: "a b&é" gives
// "a+b%26%C3%A9". The plus for a space belongs to form encoding and would be wrong in a URL path.
std::string UrlEscape(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string EncodeForm(const FormFields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    // Even an empty name and value leave "=" in the body, so the separator is never lost: {a: 1},
    // {b: x y} gives "a=1&b=x+y".
    if (!body.empty()) body.push_back('&');
    body += UrlEscape(name);
    body.push_back('=');
    body += UrlEscape(value);
  }
  return body;
}

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Host part of an absolute URL ("" when there is none).
std::string HostOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::size_t start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  auto at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut at the bracket before the port
  // search: "[::1]:80" gives "::1".
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    return close == std::string::npos ? authority : authority.substr(1, close - 1);
  }
  auto colon = authority.find(':');
  return Lower(colon == std::string::npos ? authority : authority.substr(0, colon));
}

bool IsLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1") return true;
  // 127.0.0.0/8, written as a dotted quad of numbers only.
  unsigned a, b, c, d;
  char tail;
  // Exactly four conversions are required; the trailing %c turns "127.0.0.1.example.com" into five
  // and so rejects it. The count is tested first because the numbers are unset when parsing stops
  // early.
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
         b < 256 && c < 256 && d < 256;
}

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~GlobalInit() { curl_global_cleanup(); }
};

}  // namespace

std::string CurlHttp::CheckUrl(const std::string& url) {
  std::string lower = Lower(url.substr(0, 8));
  if (lower.rfind("https://", 0) == 0) {
    if (HostOf(url).empty()) return "the address has no host: " + url;
    return {};
  }
  if (lower.rfind("http://", 0) == 0) {
    std::string host = HostOf(url);
    if (host.empty()) return "the address has no host: " + url;
    if (!IsLoopbackHost(host))
      return "refusing an unencrypted http:// address for " + host +
             " (only loopback addresses may use plain http; use https)";
    return {};
  }
  return "unsupported address (only https://, or http:// on loopback): " + url;
}

// The state shared by the client and its transfers, so a transfer can leave the multi handle
// when its last owner drops it.
struct Multi {
  CURLM* handle = nullptr;
  // Non-owning pointers: Begin adds a transfer and Detach removes it before the object dies.
  std::vector<CurlHttp::Transfer*> active;
};

class CurlHttp::Transfer : public HttpRequest {
 public:
  Transfer(std::shared_ptr<Multi> multi, std::string startError)
      : multi_(std::move(multi)), startError_(std::move(startError)) {
    // A refused address yields a request that is already done and failed, with no curl handle
    // behind it.
    if (!startError_.empty()) {
      done_ = true;
      failed_ = true;
      error_ = startError_;
    }
  }
  ~Transfer() override { Detach(); }

  const std::string& StartError() const override { return startError_; }
  bool IsDone() const override { return done_; }
  bool Failed() const override { return failed_; }
  const std::string& ErrorText() const override { return error_; }
  long Status() const override { return status_; }
  double Progress() const override { return done_ ? 1.0 : progress_; }
  const std::string& Text() const override { return body_; }
  void Cancel() override {
    // A finished request keeps its outcome; a late cancel must not overwrite it.
    if (done_) return;
    Detach();
    done_ = true;
    failed_ = true;
    error_ = "cancelled";
  }

  bool Begin(const std::string& url, const std::string* postBody, const std::string& caFile) {
    easy_ = curl_easy_init();
    if (!easy_) {
      startError_ = error_ = "could not create a transfer";
      done_ = failed_ = true;
      return false;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // Lets Poll find this object again from the bare easy handle.
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    // CheckUrl sees just the first address, so redirects are limited here: one leading to http is
    // refused, even on loopback.
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, caFile.c_str());
    // A dead connection is given up after two minutes without data; a slow one is not.
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, 120L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "grammar/" GRAMMAR_VERSION);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    if (postBody) {
      // libcurl does not copy POSTFIELDS, so the body is kept in a member for as long as the
      // transfer runs; the caller's string may be gone by then.
      post_ = *postBody;
      headers_ = curl_slist_append(nullptr,
                                   "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, post_.c_str());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_.size()));
    }
    if (curl_multi_add_handle(multi_->handle, easy_) != CURLM_OK) {
      startError_ = error_ = "could not start the transfer";
      done_ = failed_ = true;
      // Cleaned up here because the handle never joined the multi handle; with easy_ null, the
      // later Detach just frees the headers.
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
      return false;
    }
    multi_->active.push_back(this);
    return true;
  }

  void Finish(CURLcode code) {
    // Must come before Detach, which destroys the handle. The status stays 0 when no response
    // arrived; a 404 counts as a failure, though its body remains readable through Text.
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status_);
    if (code != CURLE_OK) {
      failed_ = true;
      error_ = errbuf_[0] ? errbuf_ : curl_easy_strerror(code);
    } else if (status_ >= 400) {
      failed_ = true;
      error_ = "HTTP status " + std::to_string(status_);
    }
    Detach();
    done_ = true;
  }

 private:
  static size_t OnData(char* data, size_t size, size_t n, void* self) {
    static_cast<Transfer*>(self)->body_.append(data, size * n);
    // Returning any other count would make libcurl abort the transfer.
    return size * n;
  }
  static int OnProgress(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(self);
    // The total is 0 while the length is unknown, and progress then keeps its last value; 250 of
    // 1000 bytes gives 0.25.
    if (dltotal > 0) t->progress_ = static_cast<double>(dlnow) / static_cast<double>(dltotal);
    return 0;
  }
  // May run repeatedly, since the pointers are nulled after release. The easy handle leaves the
  // multi handle before its cleanup, and the header list is freed last because the handle refers
  // to it.
  void Detach() {
    if (easy_) {
      curl_multi_remove_handle(multi_->handle, easy_);
      curl_easy_cleanup(easy_);
      easy_ = nullptr;
      auto& a = multi_->active;
      a.erase(std::remove(a.begin(), a.end(), this), a.end());
    }
    if (headers_) {
      curl_slist_free_all(headers_);
      headers_ = nullptr;
    }
  }

  std::shared_ptr<Multi> multi_;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string startError_, error_, body_, post_;
  char errbuf_[CURL_ERROR_SIZE] = {};
  long status_ = 0;
  double progress_ = 0;
  bool done_ = false, failed_ = false;
};

struct CurlHttp::Impl {
  // Declared first so that it is destroyed last, after the other members.
  GlobalInit init;
  std::shared_ptr<Multi> multi = std::make_shared<Multi>();
  std::string caFile;
};

CurlHttp::CurlHttp(std::string caFile) : impl_(std::make_unique<Impl>()) {
  impl_->multi->handle = curl_multi_init();
  impl_->caFile = std::move(caFile);
}

CurlHttp::~CurlHttp() {
  // Transfers still owned elsewhere stay valid objects; they just never finish.
  for (auto* t : std::vector<Transfer*>(impl_->multi->active)) t->Cancel();
  // The cancels above have already removed the easy handles, and Cancel edits the active list,
  // hence the loop over a copy.
  curl_multi_cleanup(impl_->multi->handle);
  impl_->multi->handle = nullptr;
}

HttpRequestPtr CurlHttp::Start(const std::string& url, const std::string* postBody) {
  std::string why = CheckUrl(url);
  auto t = std::make_shared<Transfer>(impl_->multi, why);
  // The result of Begin can be ignored: a failure is recorded in the transfer, so the caller gets
  // a non-null request either way.
  if (why.empty()) t->Begin(url, postBody, impl_->caFile);
  return t;
}

HttpRequestPtr CurlHttp::PostForm(const std::string& url, const FormFields& fields) {
  std::string body = EncodeForm(fields);
  return Start(url, &body);
}

HttpRequestPtr CurlHttp::Get(const std::string& url) { return Start(url, nullptr); }

bool CurlHttp::Busy() const { return !impl_->multi->active.empty(); }

void CurlHttp::Poll() {
  if (impl_->multi->active.empty()) return;
  int running = 0;
  curl_multi_perform(impl_->multi->handle, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(impl_->multi->handle, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    Transfer* t = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
    // Finish removes the easy handle, which invalidates msg, so the result is passed by value and
    // msg is not touched afterwards.
    if (t) t->Finish(msg->data.result);
  }
}

}  // namespace platform
