#pragma once
// Code shared by the app and the reference server: MD5 hex, Base64 and
// zlib streams, and the framing of the course data files.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace common {

using Bytes = std::vector<std::uint8_t>;

// Lower-case MD5 hex (32 characters) of the bytes of `input`.
// Throws std::runtime_error("Md5() fail,error:" + cause) when the digest cannot be computed.
std::string Md5Hex(std::string_view input);

// RFC 4648 standard alphabet with padding.
std::string Base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string Base64Encode(std::string_view s) {
  return Base64Encode(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
// Decodes Base64, ignoring white space. Empty optional on a character outside the alphabet
// or bad padding.
std::optional<Bytes> Base64Decode(std::string_view text);
// The same into `out`, which has room for text.size() / 4 * 3 + 3 bytes; the count written.
std::optional<std::size_t> Base64DecodeTo(std::string_view text, std::uint8_t* out);

// Frees a TextBuffer's room, mapped or from the heap.
struct TextBufferFree {
  std::size_t mapped = 0;  // the bytes of a mapping; 0: from the heap
  void operator()(char* p) const;
};

// Text in a buffer of its own, which is not filled before it is written. A NUL follows the
// text (not counted in its size), and the buffer has kPadding bytes from the text's end on,
// so that readers may load a word at a time near it.
class TextBuffer {
 public:
  static constexpr std::size_t kPadding = 8;
  TextBuffer() = default;
  // Room for `capacity` characters and the padding, of which about `likely` will be written.
  // When that is two huge pages or more, the room is mapped on its own and its whole huge
  // pages are offered to the system (see MapLarge): the text fills all but the last it
  // touches, and Finish gives back what lies past the text, also in that one.
  explicit TextBuffer(std::size_t capacity, std::size_t likely = 0);
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  // Ends the text after `size` characters and gives back the room beyond them.
  void Finish(std::size_t size);

 private:
  std::unique_ptr<char, TextBufferFree> data_;
  std::size_t size_ = 0;
};

// zlib (RFC 1950) stream of `data`.
Bytes ZlibCompress(std::string_view data, int level = 9);
// The most a course data file may inflate to: ten times what the largest course the
// benchmarks make needs. A stream that would grow past it is refused like a damaged one, so
// that a small hostile file cannot take the device's memory.
constexpr std::size_t kMaxDataText = std::size_t{64} << 20;

// Inflates a complete zlib stream; empty optional when it is corrupt or truncated, or would
// inflate to more than `limit` bytes.
std::optional<TextBuffer> InflateText(const std::uint8_t* data, std::size_t size,
                                      std::size_t limit = kMaxDataText);
std::optional<std::string> ZlibInflate(const std::uint8_t* data, std::size_t size);
inline std::optional<std::string> ZlibInflate(const Bytes& b) { return ZlibInflate(b.data(), b.size()); }

// A course data file: Base64 text of a zlib stream of UTF-8 text.
std::string EncodeDataFile(std::string_view text);
std::optional<std::string> DecodeDataFile(std::string_view fileText);
std::optional<TextBuffer> DecodeDataFileText(std::string_view fileText);

// Splits `text` at every "\r\n", dropping empty lines (a lone "\n" does not end a line).
std::vector<std::string_view> SplitLines(std::string_view text);
// Splits at every occurrence of `sep`; empty fields remain.
std::vector<std::string_view> SplitFields(std::string_view line, char sep);

}  // namespace common
