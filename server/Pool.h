#pragma once
// A bounded pool of database connections, opened when first needed and handed out first come,
// first served, so that no request waits behind ones that arrived after it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace server::sql {

template <typename Connection>
class Pool {
 public:
  using Opener = std::function<std::unique_ptr<Connection>()>;
  using Check = std::function<bool(const Connection&)>;

  // At most `size` connections; one given back that fails `reusable` is closed.
  Pool(std::size_t size, Opener open, Check reusable = nullptr)
      : size_(size), open_(std::move(open)), reusable_(std::move(reusable)) {}

  // Waits for a connection; throws what opening one throws.
  std::unique_ptr<Connection> Acquire() {
    std::unique_lock lock(mutex_);
    std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == serving_ && (!idle_.empty() || opened_ < size_); });
    ++serving_;
    changed_.notify_all();  // the next ticket may be served too
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    ++opened_;
    lock.unlock();
    try {
      return open_();
    } catch (...) {
      lock.lock();
      --opened_;
      changed_.notify_all();
      throw;
    }
  }

  // Gives the connection back, or closes it when it is not fit to be used again.
  void Release(std::unique_ptr<Connection> c) {
    bool keep = !reusable_ || reusable_(*c);
    std::unique_lock lock(mutex_);
    if (keep) {
      idle_.push_back(std::move(c));
    } else {
      --opened_;
      lock.unlock();
      c.reset();
      lock.lock();
    }
    changed_.notify_all();
  }

  // Closes the idle connections (after one turned out dead: the others likely are too).
  void DropIdle() {
    std::vector<std::unique_ptr<Connection>> dead;
    {
      std::lock_guard lock(mutex_);
      dead.swap(idle_);
      opened_ -= dead.size();
      changed_.notify_all();
    }
  }

  // Acquires a connection for the length of a scope.
  class Lease {
   public:
    explicit Lease(Pool& pool) : pool_(pool), c_(pool.Acquire()) {}
    ~Lease() { pool_.Release(std::move(c_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Connection& operator*() const { return *c_; }
    Connection* operator->() const { return c_.get(); }

   private:
    Pool& pool_;
    std::unique_ptr<Connection> c_;
  };

 private:
  std::size_t size_;
  Opener open_;
  Check reusable_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::size_t opened_ = 0;
  std::uint64_t nextTicket_ = 0, serving_ = 0;
};

}  // namespace server::sql
