/*
 * Turns a stored attempt count into waits and expiry times by arithmetic alone, with Counted as
 * the one step that moves a count forward.
 */
#include "server/Limits.h"

#include <algorithm>

namespace server {

std::int64_t WaitAfter(const LimitRule& rule, int attempts) {
  if (attempts < rule.threshold) return 0;
  std::int64_t wait = rule.firstWait;
  // With the default rule, attempts 5, 6 and 7 give 60, 120 and 240 seconds; the tenth doubles to
  // 1920 and is cut to 1800.
  for (int i = rule.threshold; i < attempts && wait < rule.longestWait; ++i) wait *= 2;
  return std::min(wait, rule.longestWait);
}

std::int64_t BlockedUntil(const LimitRule& rule, const AttemptCount& c) {
  return c.lastAt + WaitAfter(rule, c.attempts);
}

std::int64_t ExpiresAt(const LimitRule& rule, const AttemptCount& c) {
  if (c.attempts < rule.threshold) return c.firstAt + rule.window;
  return BlockedUntil(rule, c) + rule.window;
}

AttemptCount Counted(const LimitRule& rule, AttemptCount c, std::int64_t now) {
  if (c.attempts <= 0 || now >= ExpiresAt(rule, c)) c = {0, now, now};
  ++c.attempts;
  c.lastAt = now;
  return c;
}

std::int64_t WaitMinutes(std::int64_t seconds) { return std::max<std::int64_t>(1, (seconds + 59) / 60); }

}  // namespace server
