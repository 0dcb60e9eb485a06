#pragma once
// Shared fixture of the core tests: small recording doubles of the HTTP and log services,
// and fresh Global state for every test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Global.h"
#include "core/TestSupport.h"

namespace coretest {

class DoneRequest : public platform::HttpRequest {
 public:
  explicit DoneRequest(std::string body) : body_(std::move(body)) {}
  const std::string& StartError() const override { return none_; }
  bool IsDone() const override { return true; }
  bool Failed() const override { return false; }
  const std::string& ErrorText() const override { return none_; }
  long Status() const override { return 200; }
  double Progress() const override { return 1; }
  const std::string& Text() const override { return body_; }
  void Cancel() override {}

 private:
  std::string body_, none_;
};

class RecordingHttp : public platform::Http {
 public:
  struct Sent {
    std::string url;
    platform::FormFields fields;
  };
  std::vector<Sent> sent;
  std::string reply = "{}";
  platform::HttpRequestPtr PostForm(const std::string& url, const platform::FormFields& f) override {
    sent.push_back({url, f});
    return std::make_shared<DoneRequest>(reply);
  }
  platform::HttpRequestPtr Get(const std::string& url) override {
    sent.push_back({url, {}});
    return std::make_shared<DoneRequest>(reply);
  }
  void Poll() override {}
};

class RecordingLog : public platform::Log {
 public:
  std::vector<std::pair<Level, std::string>> lines;
  void Write(Level level, const std::string& line) override { lines.emplace_back(level, line); }
  std::vector<std::string> Recent(std::size_t) const override { return {}; }
  bool Contains(const std::string& part) const {
    for (const auto& l : lines)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
};

class CoreTest : public ::testing::Test {
 protected:
  CoreTest() {
    services.http = &http;
    services.log = &log;
  }
  RecordingHttp http;
  RecordingLog log;
  platform::Services services;
  GlobalsForTest globals{&services};
};

}  // namespace coretest
