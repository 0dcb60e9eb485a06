/*
 * Wraps OpenSSL's random generator, key derivation and hashing, and returns their output as
 * decimal digits or lower-case hex. A failed library call throws std::runtime_error, so no caller
 * receives a half-filled buffer as a result.
 */
#include "server/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

#include "core/common/Codec.h"

namespace server {

namespace {

std::string Hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}

void Random(unsigned char* p, std::size_t n) {
  if (RAND_bytes(p, static_cast<int>(n)) != 1) throw std::runtime_error("random generator failed");
}

}  // namespace

std::string RandomDigits(int count) {
  std::string out;
  while (static_cast<int>(out.size()) < count) {
    unsigned char b;
    Random(&b, 1);
    // Bytes 250 to 255 are drawn again; if kept, digits 0 to 5 would each come from 26 of the 256
    // values and 6 to 9 from 25.
    if (b < 250) out.push_back(static_cast<char>('0' + b % 10));  // 250 = 25 * 10: no bias
  }
  return out;
}

std::string RandomHex(int bytes) {
  std::vector<unsigned char> buf(static_cast<std::size_t>(bytes));
  Random(buf.data(), buf.size());
  return Hex(buf.data(), buf.size());
}

// The result depends on salt and iterations as well as the secret, so both have to be kept to
// check a secret later.
std::string Pbkdf2Hex(std::string_view secret, std::string_view salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                        out) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return Hex(out, sizeof out);
}

std::string Sha256Hex(std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  return Hex(out, len);
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both; unequal
  // lengths return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The salt is appended to the text Md5Hex returns for the password, not to raw hash bytes.
std::string PasswordDigest(std::string_view password, std::string_view salt) {
  return common::Md5Hex(common::Md5Hex(password) + std::string(salt));
}

}  // namespace server
