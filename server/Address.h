#pragma once
// Client addresses: their one text form, what the limits count them under, and the client
// behind a reverse proxy.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The address in its one text form (an IPv4-mapped IPv6 address as IPv4); none when the text
// is not a numeric address.
std::optional<std::string> CanonicalAddress(std::string_view text);

// What a client address counts under: an IPv6 address by its /64 network, which one user
// usually holds whole; anything else as it stands.
std::string AddressKey(std::string_view address);

// The client of a request from `peer`: when the peer is one of the `trusted` proxies (in
// their canonical form), the nearest address of the X-Forwarded-For values (in the order the
// headers came) that is not a trusted proxy itself; otherwise, or when that entry is not an
// address, the peer.
std::string ClientAddress(std::string_view peer, const std::vector<std::string>& forwardedFor,
                          const std::vector<std::string>& trusted);

}  // namespace server
