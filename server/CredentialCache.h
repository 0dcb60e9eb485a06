#pragma once
// What this process remembers of passwords it has verified, so that a signed-in request does
// not pay for the deliberately slow key derivation again. It holds no digest, only an HMAC of
// it under a key made at start and never stored, bound to the account's credential version and
// verifier: a password change anywhere moves the version in the database, and the next request
// with the old digest meets a mismatch and is checked (and refused) the slow way.
#include <array>
#include <cstdint>
#include <list>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "server/Storage.h"

namespace server {

class CredentialCache {
 public:
  // At most `capacity` accounts, each remembered for `lifetime` seconds after its check.
  explicit CredentialCache(std::size_t capacity = 100000, std::int64_t lifetime = 15 * 60);

  // True when `digest` was verified for `user`, as it is stored now, less than the lifetime
  // before `now`.
  bool Known(const User& user, std::string_view digest, std::int64_t now);
  void Remember(const User& user, std::string_view digest, std::int64_t now);
  void Forget(std::int64_t userId);

 private:
  using Mac = std::array<unsigned char, 32>;
  struct Entry {
    Mac mac;
    std::int64_t verified;
    std::list<std::int64_t>::iterator age;
  };

  Mac Sign(const User& user, std::string_view digest) const;

  std::size_t capacity_;
  std::int64_t lifetime_;
  std::array<unsigned char, 32> key_;
  std::mutex mutex_;
  std::unordered_map<std::int64_t, Entry> entries_;
  std::list<std::int64_t> byAge_;  // least recently verified first
};

}  // namespace server
