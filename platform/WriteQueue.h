#pragma once
// A write-behind queue: atomic file writes and removals done one after another on a worker
// thread of their own, so that the thread that asks for them (the frame's) never waits for
// the disk.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileWrite.h"

namespace platform {

class WriteQueue {
 public:
  enum class Kind {
    Write,         // WriteFileAtomic with mode 0644
    WritePrivate,  // owner-only folders, then WriteFileAtomic with mode 0600
    Remove,        // unlink and sync the folder; a file that is not there counts as removed
  };

  WriteQueue() = default;
  // Finishes every job asked for (their `done` calls are dropped: the caller is going away).
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Queues a job on the full `path`; jobs run in the order they were posted.
  FileWritePtr Post(Kind kind, std::string path, std::string bytes, FileWriteDone done = {});

  // Whether a job on `path` is waiting or running; `newest` then receives the bytes of the
  // last one posted (nullopt when that one is a removal).
  bool Pending(const std::string& path, std::optional<std::string>* newest = nullptr) const;
  // Waits until no job on `path` (or, with `folder`, on a file under the folder `path`) is
  // waiting or running.
  void WaitFor(const std::string& path, bool folder = false) const;
  // Waits for every job; then calls the finished jobs' `done`.
  void Drain();
  // Calls the `done` of the jobs finished since the last call, on the calling thread.
  void Poll();
  // Jobs waiting or running, or `done` calls not yet made.
  bool Busy() const;

 private:
  struct Job {
    Kind kind;
    std::string path, bytes;
    FileWritePtr result;
    FileWriteDone done;
  };
  void Work();
  bool Touches(const Job& job, const std::string& path, bool folder) const;
  static void Run(Job& job);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;  // the front one is running, or about to
  bool stop_ = false;
  std::vector<std::shared_ptr<Job>> finished_;  // waiting for their `done`
  std::thread worker_;                          // started with the first job
};

}  // namespace platform
