/*
 * Brings numeric addresses to one spelling, so that they can be compared and counted as plain
 * strings. CanonicalAddress does the parsing, AddressKey widens its result to a network, and
 * ClientAddress compares each canonical hop with the trusted list.
 */
#include "server/Address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace server {

namespace {

const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> CanonicalAddress(std::string_view text) {
  // Copied because inet_pton needs a terminated string.
  std::string s(Trim(text));
  char buf[INET6_ADDRSTRLEN] = {};
  in_addr a4{};
  if (inet_pton(AF_INET, s.c_str(), &a4) == 1) return inet_ntop(AF_INET, &a4, buf, sizeof buf);
  in6_addr a6{};
  if (inet_pton(AF_INET6, s.c_str(), &a6) != 1) return std::nullopt;
  if (std::memcmp(a6.s6_addr, kMapped, sizeof kMapped) == 0)
    return inet_ntop(AF_INET, a6.s6_addr + 12, buf, sizeof buf);
  return inet_ntop(AF_INET6, &a6, buf, sizeof buf);
}

std::string AddressKey(std::string_view address) {
  auto canonical = CanonicalAddress(address);
  if (!canonical) return std::string(address);
  in6_addr a6{};
  if (inet_pton(AF_INET6, canonical->c_str(), &a6) != 1) return *canonical;  // IPv4
  // Clears the last 8 of the 16 bytes, so addresses that differ only there share one key.
  std::memset(a6.s6_addr + 8, 0, 8);
  char buf[INET6_ADDRSTRLEN] = {};
  return std::string(inet_ntop(AF_INET6, &a6, buf, sizeof buf)) + "/64";
}

// With trusted proxies P and Q, peer P and the header "A, B, Q", the walk passes Q and returns B;
// A is never looked at.
std::string ClientAddress(std::string_view peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& trusted) {
  std::string client = CanonicalAddress(peer).value_or(std::string(peer));
  auto isTrusted = [&](const std::string& a) {
    return std::find(trusted.begin(), trusted.end(), a) != trusted.end();
  };
  if (!isTrusted(client)) return client;
  // Each proxy appends the address it was reached from; only what trusted proxies appended
  // is believed, read from the right.
  std::vector<std::string_view> hops;
  for (const auto& value : forwardedFor) {
    std::string_view v = value;
    while (!v.empty()) {
      auto comma = v.find(',');
      hops.push_back(Trim(v.substr(0, comma)));
      // The last entry has no comma, so the rest is dropped to end the loop.
      v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
    }
  }
  for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
    auto hop = CanonicalAddress(*it);
    // An unreadable entry ends the walk, and the last trusted address reached stands as the
    // client.
    if (!hop) return client;
    client = *hop;
    if (!isTrusted(client)) return client;
  }
  return client;
}

}  // namespace server
