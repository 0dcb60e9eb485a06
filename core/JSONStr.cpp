/*
 * Keeps request parameters in the order their names were first added and renders them as JSON or
 * as a URL query, caching each text until the next Add clears both flags.
 */
#include "core/JSONStr.h"

#include <stdexcept>

void JSONStr::Add(const std::string& name, const std::string& value) {
  _hasSerialied = false;
  _hasSerialiedUrl = false;
  for (auto& pair : _dic) {
    if (pair.first == name) {
      pair.second = value;
      return;
    }
  }
  _dic.emplace_back(name, value);
}

const std::string& JSONStr::operator[](const std::string& name) const {
  for (const auto& pair : _dic)
    if (pair.first == name) return pair.second;
  throw std::out_of_range("key not found: " + name);
}

std::string JSONStr::ToString() const {
  if (_hasSerialied && !_str.empty()) return _str;
  std::string s = "{";
  for (const auto& [name, value] : _dic) s += "\"" + name + "\":\"" + value + "\",";
  // Drops the last comma; with no pairs s is just "{", size 1, so nothing is popped and the result
  // is "{}".
  if (s.size() >= 2) s.pop_back();
  s += "}";
  _str = s;
  _hasSerialied = true;
  return _str;
}

std::string JSONStr::ToUrlPar() const {
  if (_hasSerialiedUrl && !_strUrl.empty()) return _strUrl;
  std::string s;
  for (const auto& [name, value] : _dic) s += name + "=" + value + "&";
  if (s.size() >= 2) s.pop_back();
  _strUrl = s;
  _hasSerialiedUrl = true;
  return _strUrl;
}
