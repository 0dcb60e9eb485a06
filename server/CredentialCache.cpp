/*
 * Keeps a bounded table of verified logins in two structures that mirror each other: entries_ maps
 * a user id to its MAC, byAge_ orders the same ids by when they were remembered. Each change to
 * one goes with the matching change to the other under mutex_. Sign runs before the lock, as it
 * reads only its arguments and the key, fixed at construction.
 */
#include "server/CredentialCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>

namespace server {

CredentialCache::CredentialCache(std::size_t capacity, std::int64_t lifetime)
    : capacity_(capacity), lifetime_(lifetime) {
  if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1)
    throw std::runtime_error("random generator failed");
}

CredentialCache::Mac CredentialCache::Sign(const User& u, std::string_view digest) const {
  // Lengths first, so that no two different inputs run together into the same text.
  std::string msg;
  // For example, "ab" and "c" give 2:ab;1:c; while "a" and "bc" give 1:a;2:bc;.
  for (std::string_view part : {std::string_view(u.verifier), std::string_view(u.verifierSalt), digest})
    msg += std::to_string(part.size()) + ":" + std::string(part) + ";";
  msg += std::to_string(u.id) + ";" + std::to_string(u.credVersion) + ";" +
         std::to_string(u.iterations);
  Mac mac{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
            reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), mac.data(), &len))
    throw std::runtime_error("HMAC failed");
  return mac;
}

bool CredentialCache::Known(const User& user, std::string_view digest, std::int64_t now) {
  Mac mac = Sign(user, digest);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(user.id);
  if (it == entries_.end()) return false;
  // A clock set back counts as expiry; with a lifetime of 900, age 899 still holds and 900 does
  // not.
  if (now < it->second.verified || now - it->second.verified >= lifetime_) {
    byAge_.erase(it->second.age);
    entries_.erase(it);
    return false;
  }
  // A mismatch leaves the entry in place, so a wrong digest does not push out the right one.
  return CRYPTO_memcmp(mac.data(), it->second.mac.data(), mac.size()) == 0;
}

void CredentialCache::Remember(const User& user, std::string_view digest, std::int64_t now) {
  // Without this, the eviction loop would call front() on an empty list.
  if (capacity_ == 0) return;
  Mac mac = Sign(user, digest);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(user.id);
  if (it != entries_.end()) {
    byAge_.erase(it->second.age);
    entries_.erase(it);
  }
  // The user's own entry is already gone, so renewing at capacity evicts nobody else.
  while (entries_.size() >= capacity_) {
    entries_.erase(byAge_.front());
    byAge_.pop_front();
  }
  byAge_.push_back(user.id);
  entries_.emplace(user.id, Entry{mac, now, std::prev(byAge_.end())});
}

void CredentialCache::Forget(std::int64_t userId) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(userId);
  if (it == entries_.end()) return;
  byAge_.erase(it->second.age);
  entries_.erase(it);
}

}  // namespace server
