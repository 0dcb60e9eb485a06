/*
 * Turns the words of a command line, and the configuration files they name, into one Args.
 * ParseArgs sorts the words and sets the "--config" paths aside until the last word is read;
 * ReadConfig then parses each file. The results are merged files first, command line last, and
 * that order carries the precedence: a multimap keeps equal keys in insertion order and Get()
 * takes the last.
 */
#include "server/Cli.h"

#include <fstream>

namespace server {

namespace {

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The options of a configuration file, in the order written.
Args ReadConfig(const std::string& path, const OptionSet& allowed, const OptionSet& elsewhere) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read the configuration file " + path);
  Args a;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::string where = path + ":" + std::to_string(number) + ": ";
    // The name ends at the first blank or "=". For "db = x" the remainder " = x" is trimmed, loses
    // its "=" and is trimmed again to "x". "db =" gives an empty value, which still counts as a
    // value.
    auto split = line.find_first_of(" \t=");
    std::string name = line.substr(0, split);
    if (name.rfind("--", 0) == 0) name.erase(0, 2);
    std::optional<std::string> value;
    if (split != std::string::npos) {
      std::string rest = Trim(line.substr(split));
      if (!rest.empty() && rest[0] == '=') rest = Trim(rest.substr(1));
      // The length test keeps a lone quote from being taken as both ends of a pair.
      if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
      value = rest;
    }
    if (allowed.switches.count(name)) {
      if (value) throw UsageError(where + "option " + name + " takes no value");
      a.switches.insert(name);
    } else if (allowed.values.count(name)) {
      if (!value) throw UsageError(where + "option " + name + " needs a value");
      a.options.emplace(name, *value);
    } else if (!elsewhere.values.count(name) && !elsewhere.switches.count(name)) {
      // Options found in `elsewhere` do not get here: they are skipped, with or without a value.
      throw UsageError(where + "unknown option " + name);
    }
  }
  return a;
}

}  // namespace

std::optional<std::string> Args::Get(const std::string& name) const {
  auto [b, e] = options.equal_range(name);
  if (b == e) return std::nullopt;
  // The range ends one past the last equal key, so stepping back is valid only because the empty
  // range has returned.
  return std::prev(e)->second;
}

// A file's values come before the command line's, so here the command line adds to them instead of
// replacing them.
std::vector<std::string> Args::All(const std::string& name) const {
  std::vector<std::string> out;
  auto [b, e] = options.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

Args ParseArgs(const std::vector<std::string>& words, const OptionSet& allowed,
               const OptionSet& elsewhere) {
  Args a;
  std::vector<std::string> configs;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!optionsEnded && w == "-h") {
      a.switches.insert("help");
      continue;
    }
    if (optionsEnded || w.rfind("--", 0) != 0) {
      a.positional.push_back(w);  // "-" (standard input) included
      continue;
    }
    if (w == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = w.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "help" || allowed.switches.count(name)) {
      if (value) throw UsageError("option --" + name + " takes no value");
      a.switches.insert(name);
    } else if (allowed.values.count(name) || name == "config") {
      if (!value) {
        if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
        // The next word is taken whatever it looks like, so a value may begin with "--". Moving i
        // on keeps it from being parsed again.
        value = words[++i];
      }
      if (name == "config")
        configs.push_back(*value);
      else
        a.options.emplace(name, *value);
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  if (configs.empty()) return a;
  // The files' options come first, so that Get() finds the command line's.
  Args merged;
  merged.positional = std::move(a.positional);
  for (const auto& path : configs) {
    Args file = ReadConfig(path, allowed, elsewhere);
    merged.options.insert(file.options.begin(), file.options.end());
    merged.switches.insert(file.switches.begin(), file.switches.end());
  }
  merged.options.insert(a.options.begin(), a.options.end());
  merged.switches.insert(a.switches.begin(), a.switches.end());
  return merged;
}

// stoi stops at the first character it cannot use, so comparing `used` with the length refuses
// "12x". Empty text and numbers beyond int throw inside and end in the same UsageError.
int ToInt(const std::string& text, const std::string& what) {
  try {
    std::size_t used = 0;
    int v = std::stoi(text, &used);
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  throw UsageError(what + " must be a whole number, not '" + text + "'");
}

}  // namespace server
