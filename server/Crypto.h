#pragma once
// Secrets on the server side: random codes and salts, password verifiers.
#include <string>
#include <string_view>

namespace server {

// `count` decimal digits drawn uniformly from the system's cryptographic generator.
std::string RandomDigits(int count);
// `bytes` random bytes as lower-case hex.
std::string RandomHex(int bytes);
// PBKDF2-HMAC-SHA256 of `secret` with `salt`, 32 bytes as lower-case hex.
std::string Pbkdf2Hex(std::string_view secret, std::string_view salt, int iterations);
std::string Sha256Hex(std::string_view data);
// Compares without leaking where the texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);
// The digest the app sends as `pwd`: md5(md5(password) + salt).
std::string PasswordDigest(std::string_view password, std::string_view salt);

}  // namespace server
