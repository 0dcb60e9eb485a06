/*
 * Wraps an nlohmann::json tree so that callers can read replies leniently. Parse trims the text,
 * bounds its nesting, then hands it to the library; lookups by name go through MemberOf, which
 * yields a shared null when nothing matches, and IntOf or TextOf turns the value found into an int
 * or a string. Member and At return deep copies, so a result stays usable after its parent is
 * gone.
 */
#include "core/JsonReader.h"

#include <cstdint>
#include <climits>
#include <nlohmann/json.hpp>

namespace core {

struct JsonValue::Impl {
  nlohmann::json value;
  bool ok = false;
};

namespace {

const nlohmann::json& NullJson() {
  static const nlohmann::json null;
  return null;
}

// The parser stores non-negative integers as unsigned, so they are checked as uint64 first;
// reading 2^63 or more as int64 would wrap. An integer outside int range gives 0, as 2147483648
// does, rather than a truncated number.
int IntOf(const nlohmann::json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      return u <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(u) : 0;
    }
    auto i = v.get<std::int64_t>();
    return i >= INT_MIN && i <= INT_MAX ? static_cast<int>(i) : 0;
  }
  if (v.is_string()) return ParseInt(v.get_ref<const std::string&>()).value_or(0);
  return 0;  // fractions, booleans, null, arrays, objects
}

std::string TextOf(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
  // throw.
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

JsonValue::JsonValue() : impl_(std::make_unique<Impl>()) {}
JsonValue::~JsonValue() = default;
// Declaring the copy operations suppresses the implicit moves, so returning or assigning a value
// never leaves impl_ null and the methods can dereference it unchecked.
JsonValue::JsonValue(const JsonValue& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}
JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) *impl_ = *o.impl_;
  return *this;
}

namespace {

// Copying and destroying a JSON tree recurses once per level, so a hostile reply of deep
// nesting would overflow the stack; no real reply comes near this depth.
constexpr int kMaxDepth = 256;

bool NestingWithinLimit(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that an escaped quote does not end the string and brackets
      // after it stay uncounted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

JsonValue JsonValue::Parse(const std::string& text) {
  JsonValue v;
  const std::string trimmed = Trim(text);
  if (!NestingWithinLimit(trimmed)) return v;
  auto parsed = nlohmann::json::parse(trimmed, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_discarded()) {
    v.impl_->value = std::move(parsed);
    v.impl_->ok = true;
  }
  return v;
}

bool JsonValue::ok() const { return impl_->ok; }
bool JsonValue::IsObject() const { return impl_->value.is_object(); }
bool JsonValue::IsArray() const { return impl_->value.is_array(); }
bool JsonValue::IsString() const { return impl_->value.is_string(); }

static const nlohmann::json& MemberOf(const nlohmann::json& v, const std::string& name) {
  if (!v.is_object()) return NullJson();
  auto it = v.find(name);
  return it == v.end() ? NullJson() : *it;
}

int JsonValue::Int(const std::string& member) const { return IntOf(MemberOf(impl_->value, member)); }

std::string JsonValue::Text(const std::string& member) const {
  return TextOf(MemberOf(impl_->value, member));
}

std::optional<DateTime> JsonValue::Date(const std::string& member) const {
  const auto& v = MemberOf(impl_->value, member);
  if (!v.is_string()) return std::nullopt;
  return DateTime::Parse(v.get_ref<const std::string&>());
}

JsonValue JsonValue::Member(const std::string& member) const {
  JsonValue out;
  out.impl_->value = MemberOf(impl_->value, member);
  // Takes the parent's flag, so an absent member of a parsed reply is null yet ok() is true; At
  // with a bad index leaves ok() false.
  out.impl_->ok = impl_->ok;
  return out;
}

int JsonValue::Count() const {
  const auto& v = impl_->value;
  return v.is_array() || v.is_object() ? static_cast<int>(v.size()) : 0;
}

JsonValue JsonValue::At(int index) const {
  JsonValue out;
  const auto& v = impl_->value;
  if (v.is_array() && index >= 0 && static_cast<std::size_t>(index) < v.size()) {
    out.impl_->value = v[static_cast<std::size_t>(index)];
    out.impl_->ok = impl_->ok;
  }
  return out;
}

int JsonValue::AsInt() const { return IntOf(impl_->value); }
std::string JsonValue::AsText() const { return TextOf(impl_->value); }

std::optional<int> ParseInt(std::string_view text) {
  // Hand-rolled: the data files hold hundreds of thousands of these.
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0, n = text.size();
  while (i < n && space(text[i])) ++i;
  while (n > i && space(text[n - 1])) --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == n) return std::nullopt;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Stopping here keeps v from overflowing on long digit runs. The limit is one above INT_MAX so
    // that -2147483648 gets through; a positive 2147483648 is refused after the sign is applied.
    if (v > static_cast<std::int64_t>(INT_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return std::nullopt;
  return static_cast<int>(v);
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  // Loops until neither kind matches, since ASCII spaces and the three-byte U+3000 may be mixed;
  // the e - b check keeps a comparison from reaching past the other end.
  for (;;) {
    if (b < e && space(s[b])) ++b;
    else if (e - b >= 3 && s.compare(b, 3, "\xE3\x80\x80") == 0) b += 3;
    else break;
  }
  for (;;) {
    if (e > b && space(s[e - 1])) --e;
    else if (e - b >= 3 && s.compare(e - 3, 3, "\xE3\x80\x80") == 0) e -= 3;
    else break;
  }
  return s.substr(b, e - b);
}

}  // namespace core
