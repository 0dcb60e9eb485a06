#pragma once
// The outcome of a file write (or removal) that runs in the background, off the frame's path.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Done once the write has reached the disk or has failed. Its owner reads it on the main
// thread; a task can `co_await` it (engine/Task.h).
class FileWrite {
 public:
  bool IsDone() const { return done_.load(std::memory_order_acquire); }
  // After done: whether the file (or its removal) is on the disk, and why not.
  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }

  // Called once, by whoever did the work.
  void Finish(bool ok, std::string error = {}) {
    ok_ = ok;
    error_ = std::move(error);
    done_.store(true, std::memory_order_release);
  }
  static std::shared_ptr<FileWrite> Finished(bool ok, std::string error = {}) {
    auto w = std::make_shared<FileWrite>();
    w->Finish(ok, std::move(error));
    return w;
  }
  // The same for work done at once, whose `done` (when given) is then called at once too.
  static std::shared_ptr<FileWrite> Finished(bool ok, const std::function<void(const FileWrite&)>& done,
                                             std::string error = {}) {
    auto w = Finished(ok, std::move(error));
    if (done) done(*w);
    return w;
  }

 private:
  std::atomic<bool> done_{false};
  bool ok_ = false;
  std::string error_;
};
using FileWritePtr = std::shared_ptr<FileWrite>;

// Called on the main thread with the finished write.
using FileWriteDone = std::function<void(const FileWrite&)>;

}  // namespace platform
