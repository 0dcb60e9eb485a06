#pragma once
// Where the server writes its lines (one per request, and its errors): standard error, or a
// file of its own that it opens again on request (after a rotation tool moved it) and that it
// can move aside itself once it passes a size.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace server {

class Log {
 public:
  // Lines go to `stream` (standard error, or a test's buffer).
  explicit Log(std::ostream& stream);
  // Lines are appended to `file`; past `rotateAt` bytes (0: never) it becomes FILE.1 (an older
  // FILE.1 is dropped) and a new one starts. Throws std::runtime_error when it cannot be opened.
  Log(std::filesystem::path file, std::uint64_t rotateAt);
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // One line; a line feed is added. Safe from any thread.
  void Write(std::string_view line);
  // Opens the file again by its name; keeps writing to the old one and returns why when it
  // cannot. Nothing to do for a stream.
  std::string Reopen();

 private:
  std::string OpenLocked();
  void RotateLocked();

  std::mutex mutex_;
  std::ostream* stream_ = nullptr;
  std::filesystem::path file_;
  std::uint64_t rotateAt_ = 0, size_ = 0;
  int fd_ = -1;
};

}  // namespace server
