#pragma once
// A bounded pool of database connections, opened when first needed and handed out first come,
// first served: a connection given back goes straight to the longest waiting caller, and only
// that caller is woken.
#include <condition_variable>
#include <deque>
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

  // At most `size` connections; one given back that fails `reusable` is closed, and so is an
  // idle one that fails `alive` when it is handed out.
  Pool(std::size_t size, Opener open, Check reusable = nullptr, Check alive = nullptr)
      : size_(size), open_(std::move(open)), reusable_(std::move(reusable)), alive_(std::move(alive)) {}

  // Waits for a connection; throws what opening one throws.
  std::unique_ptr<Connection> Acquire() {
    std::vector<std::unique_ptr<Connection>> dead;  // closed outside the lock
    std::unique_lock lock(mutex_);
    while (waiters_.empty() && !idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      if (!alive_ || alive_(*c)) return c;
      --opened_;
      dead.push_back(std::move(c));
    }
    if (waiters_.empty() && opened_ < size_) {
      ++opened_;
      return Open(lock);
    }
    Waiter me;
    waiters_.push_back(&me);
    me.woken.wait(lock, [&] { return me.given || me.mayOpen; });
    if (me.given) return std::move(me.given);
    return Open(lock);
  }

  // Gives the connection back, or closes it when it is not fit to be used again.
  void Release(std::unique_ptr<Connection> c) {
    bool keep = !reusable_ || reusable_(*c);
    std::unique_lock lock(mutex_);
    if (keep) {
      if (Waiter* w = Next()) {
        w->given = std::move(c);
        w->woken.notify_one();
      } else {
        idle_.push_back(std::move(c));
      }
      return;
    }
    --opened_;
    LetOneOpen();
    lock.unlock();
    c.reset();
  }

  // Closes the idle connections (after one turned out dead: the others likely are too).
  void DropIdle() {
    std::vector<std::unique_ptr<Connection>> dead;
    std::lock_guard lock(mutex_);
    dead.swap(idle_);
    opened_ -= dead.size();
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
  struct Waiter {
    std::condition_variable woken;
    std::unique_ptr<Connection> given;
    bool mayOpen = false;  // a place was freed: open a connection of its own
  };

  Waiter* Next() {
    if (waiters_.empty()) return nullptr;
    Waiter* w = waiters_.front();
    waiters_.pop_front();
    return w;
  }

  // With a place free, the longest waiting caller opens a connection.
  void LetOneOpen() {
    if (opened_ >= size_) return;
    if (Waiter* w = Next()) {
      ++opened_;
      w->mayOpen = true;
      w->woken.notify_one();
    }
  }

  // Opens a connection for the place counted in `opened_`, outside the lock.
  std::unique_ptr<Connection> Open(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    try {
      return open_();
    } catch (...) {
      lock.lock();
      --opened_;
      LetOneOpen();
      throw;
    }
  }

  std::size_t size_;
  Opener open_;
  Check reusable_, alive_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::deque<Waiter*> waiters_;
  std::size_t opened_ = 0;
};

}  // namespace server::sql
