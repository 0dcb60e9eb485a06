#pragma once
// The command line of a grammar-server verb: options written "--name value" or
// "--name=value" (repeatable), switches ("--help"), positionals, and "--" ending the options.
// "--config FILE" reads more options from a file, with the same names:
//
//   # the server of the school
//   db = /var/lib/quorlix-grammar/server.db
//   listen 127.0.0.1:8321
//   book = 10001          (an option that repeats takes a line each time)
//
// One option a line, "name = value" or "name value" (a leading "--" allowed, double quotes
// around the value dropped), a switch by its name alone; blank lines and lines starting with
// "#" are skipped. What the command line gives wins over the file.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// A mistake in the command line; main prints it with the verb and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The options a verb accepts, named without the leading "--".
struct OptionSet {
  std::set<std::string> values = {};    // options that take a value
  std::set<std::string> switches = {};  // options that take none ("help" is always one)
};

struct Args {
  std::vector<std::string> positional;
  std::multimap<std::string, std::string> options;
  std::set<std::string> switches;

  bool Has(const std::string& name) const { return switches.count(name) != 0; }
  // The last value given for `name`, so that a later option overrides an earlier one.
  std::optional<std::string> Get(const std::string& name) const;
  std::vector<std::string> All(const std::string& name) const;  // in the order given
};

// Throws UsageError for an unknown option, a missing value or a value given to a switch, also
// in a configuration file, which may however hold options that only `elsewhere` (the other
// verbs) take: one file can serve every verb.
Args ParseArgs(const std::vector<std::string>& words, const OptionSet& allowed,
               const OptionSet& elsewhere = {});

// A whole decimal number; `what` names it in the error.
int ToInt(const std::string& text, const std::string& what);

}  // namespace server
