#pragma once
// Applying the two sign-in replies to Global::User. The login controller does the exchanges,
// the error codes and the screens; it calls these once a reply's `error` is 0.
#include <string>

#include "core/DateTime.h"
#include "core/JsonReader.h"

namespace SignIn {

// The user-check reply: stores `id`, `salt`, `phone` and `firstlogin` (Global::IsFirstLogin);
// then, unless `online` is 1, `active_time`. Returns false when the account is online
// elsewhere (the caller shows 1020E and stops before hashing the password).
bool ApplyCheckReply(const core::JsonValue& reply);

struct LoginApplied {
  bool ok = false;
  std::string problem;  // why not ok, for the log
};

// The sign-in reply, in this order: the profile members (username … first_login; a
// `user_log_level` of 3 switches Global::DebugMode on), the book rights (BookPermissionList,
// BuySomething and the category flags from `book_list`; BookPerList with RemainDay from
// `per_list`, keeping the latest date per book, each logged to the platform log), the
// current-book correction (0 or not permitted → 30001), AllLesson/AllQuestion over the
// permitted books' lessons, and the totals of `stat_total` when it has members.
// The rights lists and flags are emptied first, so a repeated sign-in in the same process
// does not accumulate them. Not ok (and nothing changed) when `server_time` cannot be read,
// since every day count depends on it. Other unreadable dates read as the minimum date; a
// `per_list` entry whose `date` cannot be read is skipped.
LoginApplied ApplyLoginReply(const core::JsonValue& reply);

// Days left of a right ending at `expireDate`, seen on the date of `now`:
// (expireDate − midnight of now's date) in days, truncated toward zero, plus 1.
// With now on 2024-05-01: 2024-05-10 00:00 → 10, 2024-05-01 → 1, 2024-04-30 00:00 → 0,
// 2024-04-30 12:00 → 1.
int RemainDays(const core::DateTime& expireDate, const core::DateTime& now);

// Sets the category flag of a book id's category (id / 10000); categories without a flag
// (the free category 3, unknown ones) change nothing.
void SetCategoryFlag(int bookId);

// The totals of a `stat_total` object (sign-in and study save), in order: complete_question,
// complete_lesson, study_sec, valid_sec, click_times, right_click, wrong_click, outtime_times.
// Does nothing when it has no members.
void ApplyStatTotal(const core::JsonValue& statTotal);

}  // namespace SignIn
