#include "server/Cli.h"

namespace server {

std::optional<std::string> Args::Get(const std::string& name) const {
  auto [b, e] = options.equal_range(name);
  if (b == e) return std::nullopt;
  return std::prev(e)->second;
}

std::vector<std::string> Args::All(const std::string& name) const {
  std::vector<std::string> out;
  auto [b, e] = options.equal_range(name);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

Args ParseArgs(const std::vector<std::string>& words, const OptionSet& allowed) {
  Args a;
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
    } else if (allowed.values.count(name)) {
      if (!value) {
        if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
        value = words[++i];
      }
      a.options.emplace(name, *value);
    } else {
      throw UsageError("unknown option --" + name);
    }
  }
  return a;
}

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
