// The connection pool both database engines use: its bound, and that no caller is left
// waiting when a connection is closed or cannot be opened.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "server/Pool.h"

namespace {

struct Conn {
  explicit Conn(std::atomic<int>& open) : open_(open) { ++open_; }
  ~Conn() { --open_; }
  std::atomic<int>& open_;
  bool healthy = true;
};

}  // namespace

TEST(Pool, NeverOpensMoreThanItsSizeAndServesEveryone) {
  std::atomic<int> open{0}, most{0}, opened{0};
  server::sql::Pool<Conn> pool(3, [&] {
    ++opened;
    return std::make_unique<Conn>(open);
  });
  std::vector<std::thread> threads;
  std::atomic<int> served{0};
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        server::sql::Pool<Conn>::Lease c(pool);
        int now = open.load();
        for (int m = most.load(); now > m && !most.compare_exchange_weak(m, now);) {
        }
        ++served;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(served, 16 * 200);
  EXPECT_LE(most, 3);
  // Kept and handed on, not opened again. How many of the three places were ever needed
  // depends on how the threads overlapped.
  EXPECT_GE(opened, 1);
  EXPECT_LE(opened, 3);
}

TEST(Pool, AClosedOrFailedConnectionFreesItsPlaceForAWaitingCaller) {
  std::atomic<int> open{0}, attempts{0};
  server::sql::Pool<Conn> pool(
      1,
      [&] {
        if (++attempts == 2) throw std::runtime_error("the database is away");
        return std::make_unique<Conn>(open);
      },
      [](const Conn& c) { return c.healthy; });
  auto held = pool.Acquire();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    try {
      pool.Acquire();
    } catch (const std::runtime_error&) {
      // The second opening fails: its place is given on.
      auto c = pool.Acquire();
      got = true;
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  held->healthy = false;
  pool.Release(std::move(held));  // closed: the waiter opens one of its own
  waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(attempts, 3);
  EXPECT_EQ(open, 0);
}
