#pragma once
// The text of a content record: a view of characters kept by the record's list (the decoded
// data file the record was read from, or a copy made for a record built by hand). The text
// ends at a NUL, so a view is one pointer; its length is counted when asked for.
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

class RecordText {
 public:
  RecordText() = default;
  // `text` ends at its first NUL and must live as long as the view (its list keeps it).
  explicit RecordText(const char* text) : p_(text) {}

  const char* c_str() const { return p_; }
  const char* data() const { return p_; }
  std::size_t size() const { return std::strlen(p_); }
  std::size_t length() const { return size(); }
  bool empty() const { return *p_ == '\0'; }
  const char* begin() const { return p_; }
  const char* end() const { return p_ + size(); }
  std::string_view view() const { return {p_, size()}; }
  std::string str() const { return std::string(p_); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  friend bool operator==(RecordText a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(std::string a, RecordText b) { return a.append(b.p_); }
  friend std::string operator+(RecordText a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const char* a, RecordText b) { return std::string(a).append(b.p_); }
  friend std::string operator+(RecordText a, const char* b) { return a.str().append(b); }
  friend std::ostream& operator<<(std::ostream& out, RecordText t);

 private:
  const char* p_ = "";
};
