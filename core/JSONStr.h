#pragma once
// The ordered name/value parameter list of one request.
#include <string>
#include <utility>
#include <vector>

class JSONStr {
 public:
  // Adds the pair, or replaces the value of an existing name in place.
  void Add(const std::string& name, const std::string& value);
  void Add(const std::string& name, int value) { Add(name, std::to_string(value)); }
  // The value of `name`; throws std::out_of_range (key not found) when absent.
  const std::string& operator[](const std::string& name) const;
  int Count() const { return static_cast<int>(_dic.size()); }
  const std::vector<std::pair<std::string, std::string>>& GetEnumerator() const { return _dic; }
  std::string ToString() const;  // {"a":"1","b":"2"}, nothing escaped
  std::string ToUrlPar() const;  // a=1&b=2, nothing escaped

 private:
  std::vector<std::pair<std::string, std::string>> _dic;
  mutable std::string _str;
  mutable bool _hasSerialied = false;
  mutable std::string _strUrl;
  mutable bool _hasSerialiedUrl = false;
};
