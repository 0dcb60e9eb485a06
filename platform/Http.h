#pragma once
// HTTP client service: form POSTs and GETs that run in the background and are polled once a
// frame by the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// One transfer. Owned through HttpRequestPtr; when the last owner lets go of a request that
// is still running, the transfer is cancelled and nothing more is delivered.
class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  // Non-empty when the request could not even be started (bad URL, refused scheme…); such a
  // request is done at once.
  virtual const std::string& StartError() const = 0;
  virtual bool IsDone() const = 0;
  // After done: true when the transfer failed (network error, HTTP status >= 400, cut off).
  virtual bool Failed() const = 0;
  virtual const std::string& ErrorText() const = 0;  // why it failed, for logs
  virtual long Status() const = 0;                   // HTTP status, 0 if none
  // Download progress 0…1 (0 while the size is unknown; 1 once done).
  virtual double Progress() const = 0;
  // The body received so far (complete once done).
  virtual const std::string& Text() const = 0;
  virtual void Cancel() = 0;
};
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

using FormFields = std::vector<std::pair<std::string, std::string>>;

class Http {
 public:
  virtual ~Http() = default;
  // application/x-www-form-urlencoded, UTF-8, one field per pair in order. No timeout, no
  // retry.
  virtual HttpRequestPtr PostForm(const std::string& url, const FormFields& fields) = 0;
  virtual HttpRequestPtr Get(const std::string& url) = 0;
  // Advances transfers; called once a frame by the engine.
  virtual void Poll() = 0;
  // Whether a transfer is still under way (the loop keeps polling while one is).
  virtual bool Busy() const = 0;
};

// Percent-escapes `value` as a URL query component over its UTF-8 bytes, space as "+".
// Letters, digits and "-_.~" stay as they are.
std::string UrlEscape(const std::string& value);

}  // namespace platform
