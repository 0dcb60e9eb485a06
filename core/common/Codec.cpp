#include "core/common/Codec.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <array>
#include <limits>
#include <memory>

#include "core/common/Memory.h"

namespace common {

std::string Md5Hex(std::string_view input) {
  auto fail = [](const char* what) {
    unsigned long e = ERR_get_error();
    std::string cause = what;
    if (e != 0) {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      cause += ": ";
      cause += buf;
    }
    throw std::runtime_error("Md5() fail,error:" + cause);
  };
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) fail("EVP_MD_CTX_new");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) fail("EVP_DigestInit_ex");
  if (EVP_DigestUpdate(ctx.get(), input.data(), input.size()) != 1) fail("EVP_DigestUpdate");
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) fail("EVP_DigestFinal_ex");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 15]);
  }
  return out;
}

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (size - i == 1) {
    std::uint32_t v = data[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (size - i == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

namespace {

constexpr std::uint32_t kNotBase64 = 1u << 24;

// Each character's six bits already in their place in a group of three bytes, for each of
// the four places; anything outside the alphabet sets a bit above the 24.
struct Base64Tables {
  std::array<std::uint32_t, 256> at[4];
  Base64Tables() {
    for (auto& t : at) t.fill(kNotBase64);
    for (std::uint32_t i = 0; i < 64; ++i) {
      auto c = static_cast<unsigned char>(kAlphabet[i]);
      at[0][c] = i << 18;
      at[1][c] = i << 12;
      at[2][c] = i << 6;
      at[3][c] = i;
    }
  }
};
const Base64Tables kBase64;

}  // namespace

std::optional<std::size_t> Base64DecodeTo(std::string_view text, std::uint8_t* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0, o = 0;
  // Four characters at a time while they are all of the alphabet.
  const auto& t = kBase64.at;
  while (i + 4 <= n) {
    const std::uint32_t v = t[0][s[i]] | t[1][s[i + 1]] | t[2][s[i + 2]] | t[3][s[i + 3]];
    if (v & kNotBase64) break;
    out[o] = static_cast<std::uint8_t>(v >> 16);
    out[o + 1] = static_cast<std::uint8_t>(v >> 8);
    out[o + 2] = static_cast<std::uint8_t>(v);
    o += 3;
    i += 4;
  }
  // The rest one character at a time: white space, padding, or a character that fails.
  std::uint32_t acc = 0;
  int bits = 0, pad = 0, count = 0;
  for (; i < n; ++i) {
    const unsigned char c = s[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v') continue;
    if (c == '=') {
      ++pad;
      ++count;
      continue;
    }
    if (pad > 0) return std::nullopt;  // data after padding
    const std::uint32_t v = t[3][c];
    if (v & kNotBase64) return std::nullopt;
    acc = (acc << 6) | v;
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = static_cast<std::uint8_t>((acc >> bits) & 0xFF);
    }
  }
  if (count % 4 != 0 || pad > 2) return std::nullopt;
  return o;
}

std::optional<Bytes> Base64Decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3 + 3);
  auto n = Base64DecodeTo(text, out.data());
  if (!n) return std::nullopt;
  out.resize(*n);
  return out;
}

TextBuffer::TextBuffer(std::size_t capacity, std::size_t likely) {
  const std::size_t bytes = capacity + kPadding;
  if (std::min(likely, capacity) >= 2 * kHugePage) {
    data_ = std::unique_ptr<char, TextBufferFree>(static_cast<char*>(MapLarge(bytes)), TextBufferFree{bytes});
  } else {
    data_.reset(static_cast<char*>(std::malloc(bytes)));
    if (!data_) throw std::bad_alloc();
  }
  std::memset(data_.get(), 0, kPadding);
}

void TextBufferFree::operator()(char* p) const {
  if (mapped)
    UnmapLarge(p, mapped);
  else
    std::free(p);
}

void TextBuffer::Finish(std::size_t size) {
  if (std::size_t& mapped = data_.get_deleter().mapped; mapped) {
    TrimLarge(data_.get(), mapped, size + kPadding);
    mapped = std::min(mapped, size + kPadding);
  } else if (char* p = static_cast<char*>(std::realloc(data_.get(), size + kPadding))) {
    // Shrinking keeps the place (or moves a large block by remapping it), so this is cheap.
    data_.release();
    data_.reset(p);
  }
  std::memset(data_.get() + size, 0, kPadding);
  size_ = size;
}

Bytes ZlibCompress(std::string_view data, int level) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  Bytes out(bound);
  if (compress2(out.data(), &bound, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw std::runtime_error("zlib compress failed");
  out.resize(bound);
  return out;
}

namespace {

// About how long the text of a zlib stream is, from the rate of its first 16 KiB, which zlib
// can stop after. The rate mostly grows further on, as the window fills, so this is mostly
// short of the truth. 0 when the stream's start is damaged.
std::size_t LikelyTextSize(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  unsigned char out[16 * 1024];
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
  z.next_out = out;
  z.avail_out = sizeof out;
  const int r = inflate(&z, Z_SYNC_FLUSH);
  const std::size_t in = z.total_in, produced = z.total_out;
  inflateEnd(&z);
  if (r == Z_STREAM_END) return produced;
  if (r != Z_OK || in == 0) return 0;
  return produced * size / in;
}

}  // namespace

std::optional<TextBuffer> InflateText(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
  if (!d || size < 6) return std::nullopt;
  // The stream does not say how long the text is: text packs well, so start at sixteen times
  // and grow on the rare larger ratio, up to the limit. Pages never written cost nothing.
  // Whether the text will likely fill two huge pages or more, a look at the stream's start
  // says: only then is the room offered as huge pages (see TextBuffer). A stream of less
  // than 256 KiB would have to pack more than sixteen times to fill two.
  constexpr std::size_t kMaxRatio = 1032;  // the most that deflate can pack
  const std::size_t most = std::min(size * kMaxRatio + 4096, std::max<std::size_t>(limit, 1));
  const std::size_t likely = size * 8 >= kHugePage ? LikelyTextSize(data, size) : 0;
  for (std::size_t capacity = size * 16 + 4096;; capacity *= 4) {
    capacity = std::min(capacity, most);
    TextBuffer out(capacity, likely);
    std::size_t produced = 0, consumed = 0;  // bytes after the stream are let be, as ever
    const auto r = libdeflate_zlib_decompress_ex(d.get(), data, size, out.data(), capacity, &consumed, &produced);
    if (r == LIBDEFLATE_SUCCESS) {
      out.Finish(produced);
      return out;
    }
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= most) return std::nullopt;
  }
}

std::optional<std::string> ZlibInflate(const std::uint8_t* data, std::size_t size) {
  auto text = InflateText(data, size);
  if (!text) return std::nullopt;
  return std::string(text->view());
}

std::string EncodeDataFile(std::string_view text) {
  Bytes z = ZlibCompress(text);
  return Base64Encode(z.data(), z.size());
}

std::optional<TextBuffer> DecodeDataFileText(std::string_view fileText) {
  // The bytes live only until they are inflated: no need to clear them first.
  std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[fileText.size() / 4 * 3 + 3]);
  auto n = Base64DecodeTo(fileText, bytes.get());
  if (!n || *n == 0) return std::nullopt;
  return InflateText(bytes.get(), *n);
}

std::optional<std::string> DecodeDataFile(std::string_view fileText) {
  auto text = DecodeDataFileText(fileText);
  if (!text) return std::nullopt;
  return std::string(text->view());
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t pos = text.find("\r\n", start);
    std::size_t end = pos == std::string_view::npos ? text.size() : pos;
    if (end > start) lines.push_back(text.substr(start, end - start));
    if (pos == std::string_view::npos) break;
    start = pos + 2;
  }
  return lines;
}

std::vector<std::string_view> SplitFields(std::string_view line, char sep) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = line.find(sep, start);
    if (pos == std::string_view::npos) {
      fields.push_back(line.substr(start));
      break;
    }
    fields.push_back(line.substr(start, pos - start));
    start = pos + 1;
  }
  return fields;
}

}  // namespace common
