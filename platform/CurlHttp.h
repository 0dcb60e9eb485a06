#pragma once
// HTTP over libcurl's multi interface, advanced once a frame by Poll(). TLS certificates are
// always verified (system store, or a CA file from the settings); plain http:// is accepted
// only for loopback hosts.
#include <memory>
#include <string>
#include <vector>

#include "platform/Http.h"

namespace platform {

class CurlHttp : public Http {
 public:
  explicit CurlHttp(std::string caFile = {});
  ~CurlHttp() override;
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  HttpRequestPtr PostForm(const std::string& url, const FormFields& fields) override;
  HttpRequestPtr Get(const std::string& url) override;
  void Poll() override;
  bool Busy() const override;

  // Why `url` may not be requested ("" when it may): unsupported scheme, plain http to a
  // host that is not loopback.
  static std::string CheckUrl(const std::string& url);

  class Transfer;

 private:
  HttpRequestPtr Start(const std::string& url, const std::string* postBody);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The form body for `fields` (application/x-www-form-urlencoded, UTF-8).
std::string EncodeForm(const FormFields& fields);

}  // namespace platform
