#pragma once
// Reads server replies with the app's lenient rules: integers from numbers or numeric
// strings (white space and sign allowed); fractions, absent and non-numeric members read as
// 0; absent texts read as ""; absent arrays and objects count 0. Never throws.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/DateTime.h"

namespace core {

class JsonValue {
 public:
  JsonValue();                          // null
  ~JsonValue();
  JsonValue(const JsonValue&);
  JsonValue& operator=(const JsonValue&);
  // Parses `text` (trimmed first). A text that is not JSON gives a null value; ok() tells.
  static JsonValue Parse(const std::string& text);
  bool ok() const;                      // parsed successfully
  bool IsObject() const;
  bool IsArray() const;
  bool IsString() const;

  int Int(const std::string& member) const;
  std::string Text(const std::string& member) const;
  // The date-time read from a text member; empty when absent or unreadable.
  std::optional<DateTime> Date(const std::string& member) const;
  JsonValue Member(const std::string& member) const;  // null when absent
  int Count() const;                    // elements of an array or members of an object
  JsonValue At(int index) const;        // array element
  int AsInt() const;                    // this value as an integer by the rules above
  std::string AsText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Trims ASCII white space (and U+3000) from both ends.
std::string Trim(const std::string& s);

// The integer rule of replies and data files: optional sign and surrounding white space,
// decimal digits only, within 32 bits. Empty for anything else (fractions included).
std::optional<int> ParseInt(std::string_view text);

}  // namespace core
