#pragma once
// What the bench programs share: timing, a summary of many runs (median with the 10th and
// 90th percentiles), files and commands.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Stats {
  double median = 0, low = 0, high = 0;  // median, 10th and 90th percentiles
};

inline Stats Summary(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.1), at(0.9)};
}

// "  what   median unit [low – high]  (n runs)"
inline void Report(const std::string& what, const std::vector<double>& values, const char* unit = "ms") {
  Stats s = Summary(values);
  std::printf("  %-46s %8.3f %s [%.3f – %.3f]  (%zu runs)\n", what.c_str(), s.median, unit, s.low, s.high,
              values.size());
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs a shell command; its exit status.
inline int Run(const std::string& command) {
  int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 1;
}

}  // namespace bench
