#pragma once
// Limits on attempts that an attacker would repeat: wrong passwords, wrong verification codes,
// code messages asked for. Each is counted under a key naming what it is counted against
// ("signin:account:10001", "signin:address:203.0.113.7"); once the attempts under a key reach
// the rule's threshold within its window, the key waits, and every further attempt after a
// wait doubles the next one, up to the longest. A key whose attempts stopped for a window
// after its last wait starts afresh.
#include <cstdint>
#include <string>

namespace server {

struct LimitRule {
  int threshold = 5;                // the attempt that reaches it starts the first wait
  std::int64_t window = 15 * 60;    // seconds
  std::int64_t firstWait = 60;      // seconds
  std::int64_t longestWait = 30 * 60;
};

struct Limit {
  std::string key;
  LimitRule rule;
};

// What is stored under a key.
struct AttemptCount {
  int attempts = 0;
  std::int64_t firstAt = 0, lastAt = 0;
};

// The wait that `attempts` attempts have earned (0 below the threshold).
std::int64_t WaitAfter(const LimitRule& rule, int attempts);
// Until when the key refuses attempts (at or before lastAt when it does not).
std::int64_t BlockedUntil(const LimitRule& rule, const AttemptCount& c);
// From when the count means nothing any more and may be forgotten.
std::int64_t ExpiresAt(const LimitRule& rule, const AttemptCount& c);
// The count with one more attempt at `now` (a count that has expired starts again).
AttemptCount Counted(const LimitRule& rule, AttemptCount c, std::int64_t now);

// Whole minutes to tell a user who must wait `seconds` (at least 1).
std::int64_t WaitMinutes(std::int64_t seconds);

}  // namespace server
