/*
 * Appends lines to a stream or to a file descriptor, one writer at a time under a mutex. Write
 * adds the line feed before it takes the lock and rotates before a line, so that a line is not
 * split between two files. OpenLocked and RotateLocked expect their caller to hold the mutex.
 */
#include "server/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace server {

Log::Log(std::ostream& stream) : stream_(&stream) {}

Log::Log(std::filesystem::path file, std::uint64_t rotateAt)
    : file_(std::move(file)), rotateAt_(rotateAt) {
  std::lock_guard lock(mutex_);
  if (std::string error = OpenLocked(); !error.empty()) throw std::runtime_error(error);
}

Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

std::string Log::OpenLocked() {
  // It names the clients: readable by the owner and the log readers' group only.
  int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (fd < 0) return "cannot open the log " + file_.string() + ": " + std::strerror(errno);
  struct stat st {};
  size_ = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  // The new file is open before the old one is closed, so a failed Reopen leaves Write its
  // descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return "";
}

void Log::RotateLocked() {
  std::error_code ec;
  std::filesystem::path older = file_;
  older += ".1";
  std::filesystem::rename(file_, older, ec);
  if (ec) return;  // keeps writing where it can
  OpenLocked();
}

void Log::Write(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard lock(mutex_);
  if (stream_) {
    stream_->write(text.data(), static_cast<std::streamsize>(text.size()));
    stream_->flush();
    return;
  }
  // Testing size_ keeps an oversized line from rotating an empty file. With rotateAt 100 and 90
  // bytes stored, 10 more fit and 11 rotate.
  if (rotateAt_ > 0 && size_ > 0 && size_ + text.size() > rotateAt_) RotateLocked();
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a full disk must not stop the server
    done += static_cast<std::size_t>(n);
  }
  size_ += done;
}

std::string Log::Reopen() {
  std::lock_guard lock(mutex_);
  if (stream_) return "";
  return OpenLocked();
}

}  // namespace server
