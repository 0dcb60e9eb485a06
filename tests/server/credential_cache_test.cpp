// What a server process remembers of verified passwords, and everything that makes it forget.
#include <gtest/gtest.h>

#include "server/CredentialCache.h"

namespace {

server::User Someone(std::int64_t id) {
  server::User u;
  u.id = id;
  u.verifier = "verifier";
  u.verifierSalt = "salt";
  u.iterations = 1000;
  return u;
}

}  // namespace

TEST(CredentialCache, KnowsOnlyTheVerifiedDigestOfTheAccountAsItIsStored) {
  const std::int64_t t = 1777777200;
  server::CredentialCache cache(10, 900);
  auto u = Someone(10001);
  cache.Remember(u, "digest", t);
  EXPECT_TRUE(cache.Known(u, "digest", t + 899));

  auto changed = [&](auto change) {
    auto v = u;
    change(v);
    return !cache.Known(v, "digest", t + 1);
  };
  EXPECT_FALSE(cache.Known(u, "digesT", t + 1));
  EXPECT_FALSE(cache.Known(u, "", t + 1));
  EXPECT_TRUE(changed([](server::User& v) { v.id = 10002; }));
  EXPECT_TRUE(changed([](server::User& v) { v.credVersion = 1; }));
  EXPECT_TRUE(changed([](server::User& v) { v.verifier = "other"; }));
  EXPECT_TRUE(changed([](server::User& v) { v.verifierSalt = "other"; }));
  EXPECT_TRUE(changed([](server::User& v) { v.iterations = 2000; }));
  EXPECT_TRUE(cache.Known(u, "digest", t + 2));  // none of that made it forget

  EXPECT_FALSE(cache.Known(u, "digest", t + 900));  // the lifetime is over
  EXPECT_FALSE(cache.Known(u, "digest", t + 1));    // and it stays forgotten

  cache.Remember(u, "digest", t);
  EXPECT_FALSE(cache.Known(u, "digest", t - 1));  // a clock that went back
  cache.Remember(u, "digest", t);
  cache.Forget(u.id);
  EXPECT_FALSE(cache.Known(u, "digest", t));
}

TEST(CredentialCache, ForgetsTheLeastRecentlyVerifiedWhenFull) {
  const std::int64_t t = 1777777200;
  server::CredentialCache cache(3, 900);
  for (int i = 1; i <= 3; ++i) cache.Remember(Someone(i), "d", t + i);
  cache.Remember(Someone(1), "d", t + 4);  // verified again: the most recent now
  cache.Remember(Someone(4), "d", t + 5);
  EXPECT_TRUE(cache.Known(Someone(1), "d", t + 6));
  EXPECT_FALSE(cache.Known(Someone(2), "d", t + 6));
  EXPECT_TRUE(cache.Known(Someone(3), "d", t + 6));
  EXPECT_TRUE(cache.Known(Someone(4), "d", t + 6));
}
