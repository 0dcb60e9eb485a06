/*
 * Runs file jobs in posting order on one worker thread. Post appends a job, Work takes it from the
 * front and Run does the disk work and fills the result handle, while `done` calls collect in
 * finished_ until Poll or Drain makes them on the caller's thread. mutex_ guards both lists and
 * stop_, and changed_ wakes the worker as well as the waiting callers.
 */
#include "platform/WriteQueue.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/Desktop.h"

namespace platform {

WriteQueue::~WriteQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();  // the worker leaves once every job has run
}

FileWritePtr WriteQueue::Post(Kind kind, std::string path, std::string bytes, FileWriteDone done) {
  auto job = std::make_shared<Job>();
  job->kind = kind;
  job->path = std::move(path);
  job->bytes = std::move(bytes);
  job->result = std::make_shared<FileWrite>();
  job->done = std::move(done);
  FileWritePtr result = job->result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    // Started under the lock, so two threads posting at once cannot both start a worker.
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
  }
  changed_.notify_all();
  return result;
}

void WriteQueue::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    // Reached with no jobs only when stopping, so jobs still queued run first.
    if (jobs_.empty()) return;
    // The job stays at the front while it runs unlocked, so Pending, WaitFor and Busy still see it
    // and Post never waits for the disk.
    std::shared_ptr<Job> job = jobs_.front();
    lock.unlock();
    Run(*job);
    lock.lock();
    jobs_.pop_front();
    job->bytes = std::string();
    if (job->done) finished_.push_back(std::move(job));
    changed_.notify_all();
  }
}

void WriteQueue::Run(Job& job) {
  namespace fs = std::filesystem;
  const std::string folder = fs::path(job.path).parent_path().string();
  // Cleared so that a failure that sets no errno is not reported with an older error.
  errno = 0;
  bool ok = false;
  switch (job.kind) {
    case Kind::Write: ok = WriteFileAtomic(job.path, job.bytes, 0644); break;
    case Kind::WritePrivate:
      ok = MakePrivateFolders(folder) && WriteFileAtomic(job.path, job.bytes, 0600);
      break;
    case Kind::Remove:
      if (::unlink(job.path.c_str()) == 0) {
        SyncFolder(folder);
        ok = true;
      } else {
        ok = errno == ENOENT;
      }
      break;
  }
  const int err = errno;
  job.result->Finish(ok, ok ? std::string() : job.path + ": " + (err ? std::strerror(err) : "failed"));
}

bool WriteQueue::Touches(const Job& job, const std::string& path, bool folder) const {
  if (!folder) return job.path == path;
  // With "/a/b", "/a/b/c" matches but "/a/bc" does not.
  return job.path.size() > path.size() && job.path.compare(0, path.size(), path) == 0 &&
         job.path[path.size()] == '/';
}

bool WriteQueue::Pending(const std::string& path, std::optional<std::string>* newest) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Searched from the back, as the last job posted decides the final content.
  for (auto it = jobs_.rbegin(); it != jobs_.rend(); ++it) {
    if (!Touches(**it, path, false)) continue;
    if (newest) {
      if ((*it)->kind == Kind::Remove) newest->reset();
      else *newest = (*it)->bytes;
    }
    return true;
  }
  return false;
}

void WriteQueue::WaitFor(const std::string& path, bool folder) const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    for (const auto& job : jobs_)
      if (Touches(*job, path, folder)) return false;
    return true;
  });
}

void WriteQueue::Drain() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty(); });
  }
  Poll();
}

void WriteQueue::Poll() {
  std::vector<std::shared_ptr<Job>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished.swap(finished_);
  }
  // Called without the lock, so a `done` may post another job.
  for (auto& job : finished) job->done(*job->result);
}

bool WriteQueue::Busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !jobs_.empty() || !finished_.empty();
}

}  // namespace platform
