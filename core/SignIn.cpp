/*
 * Copies the sign-in replies into the shared state of Global and Global::User. ApplyCheckReply
 * stores the identity and salt, and ApplyLoginReply fills in the rest. The order inside the latter
 * matters: the server's time is set before the days left are counted from it, and the book rights
 * are rebuilt before Global::UserPermission is asked about the current book and the lessons.
 * ApplyStatTotal comes last and also works alone.
 */
#include "core/SignIn.h"

#include <cmath>

#include "core/Global.h"

namespace SignIn {

namespace {
core::DateTime DateOrMin(const core::JsonValue& v, const char* member) {
  return v.Date(member).value_or(core::DateTime::MinValue());
}
}  // namespace

bool ApplyCheckReply(const core::JsonValue& reply) {
  using U = Global::User;
  U::UserId = reply.Int("id");
  U::DiscuzSalt = reply.Text("salt");
  U::Phone = reply.Text("phone");
  Global::IsFirstLogin = reply.Int("firstlogin") == 1 ? 1 : 0;
  // The id, salt, phone and first-login flag are already stored when this returns false; only
  // ActiveTime keeps its previous value.
  if (reply.Int("online") == 1) return false;
  U::ActiveTime = DateOrMin(reply, "active_time");
  return true;
}

int RemainDays(const core::DateTime& expireDate, const core::DateTime& now) {
  // Only `now` is cut to midnight; the expiry keeps its time of day. An expiry of 2024-05-03 18:00
  // seen on 2024-05-01 is 2.75 days away, truncated to 2, so the result is 3.
  return static_cast<int>(std::trunc(expireDate.DaysSince(now.Date()))) + 1;
}

void SetCategoryFlag(int bookId) {
  using U = Global::User;
  // Integer division drops the book's own number: 20017 gives 2 and sets EnableSenior. Flags are
  // only ever set here, so clearing them is the caller's task.
  switch (bookId / 10000) {
    case 1: U::EnableJunior = 1; break;
    case 2: U::EnableSenior = 1; break;
    case 4: U::EnableCet4 = 1; break;
    case 5: U::EnablePrimary = 1; break;
    case 6: U::EnableCet6 = 1; break;
    case 7: U::EnablePost = 1; break;
    case 8: U::EnableIelts = 1; break;
    case 9: U::EnableToefl = 1; break;
    default: break;
  }
}

void ApplyStatTotal(const core::JsonValue& s) {
  using U = Global::User;
  // An array can have a count too, so the type is tested separately. Returning here keeps the
  // totals already held.
  if (s.Count() == 0 || !s.IsObject()) return;
  U::CompleteQuestion = s.Int("complete_question");
  U::CompleteLesson = s.Int("complete_lesson");
  U::StudySecTotal = s.Int("study_sec");
  U::ValidSecTotal = s.Int("valid_sec");
  U::ClickTimesTotal = s.Int("click_times");
  U::RightClickTotal = s.Int("right_click");
  U::WrongClickTotal = s.Int("wrong_click");
  U::OuttimeTimesTotal = s.Int("outtime_times");
}

LoginApplied ApplyLoginReply(const core::JsonValue& r) {
  using U = Global::User;
  LoginApplied out;
  // Read before the first assignment; moved further down, a failed reply would leave the user half
  // updated.
  auto serverTime = r.Date("server_time");
  if (!serverTime) {
    out.problem = "server_time missing or unreadable: \"" + r.Text("server_time") + "\"";
    return out;
  }
  U::UserName = r.Text("username");
  U::NickName = r.Text("nickname");
  U::AvatarStatus = r.Int("avatarstatus");
  U::Sex = r.Int("sex");
  U::Birthday = DateOrMin(r, "birthday");
  U::Company = r.Text("company");
  U::Intro = r.Text("intro");
  U::SchoolId = r.Int("school_id");
  U::SchoolName = r.Text("school_name");
  U::ClassId = r.Int("class_id");
  U::TeacherId = r.Int("teacher_id");
  U::TeacherName = r.Text("teacher_name");
  U::Phone = r.Text("phone");
  U::ContinuousLoginDays = r.Int("continuous_logindays");
  U::LoginPoint = r.Int("login_point");
  // Must come before the per_list loop, which counts every RemainDay from QuorlixNow.
  Global::QuorlixNow = *serverTime;
  Global::LoginTime = *serverTime;
  U::EnableSound = r.Int("is_enable_sound");
  U::CurrentBookId = r.Int("book_id");
  U::UserGroup = r.Int("user_group");
  U::LogLevel = r.Int("user_log_level");
  // This only switches debugging on; any other level leaves DebugMode as it was.
  if (U::LogLevel == 3) Global::DebugMode = 1;
  U::FirstLogin = DateOrMin(r, "first_login");

  U::BookPermissionList.clear();
  U::BookPerList.clear();
  U::EnablePrimary = U::EnableJunior = U::EnableSenior = U::EnableCet4 = U::EnableCet6 =
      U::EnablePost = U::EnableIelts = U::EnableToefl = 0;
  auto books = r.Member("book_list");
  const int bookCount = books.IsArray() ? books.Count() : 0;
  U::BuySomething = bookCount > 0;
  for (int i = 0; i < bookCount; ++i) {
    const int id = books.At(i).AsInt();
    U::BookPermissionList.push_back(id);
    SetCategoryFlag(id);
  }

  auto pers = r.Member("per_list");
  const int perCount = pers.IsArray() ? pers.Count() : 0;
  for (int i = 0; i < perCount; ++i) {
    auto entry = pers.At(i);
    const int book = entry.Int("book");
    auto date = entry.Date("date");
    if (!date) {
      Global::Warn("per_list: unreadable date for book " + std::to_string(book));
      continue;
    }
    // A book may be listed more than once. With 2024-05-10 held, 2024-06-01 makes the difference
    // negative and replaces it, while 2024-05-02 changes nothing.
    BookPer* per = U::GetBookPer(book);
    if (per) {
      if (per->ExpireDate.DaysSince(*date) < 0) {
        per->ExpireDate = *date;
        per->RemainDay = RemainDays(*date, Global::QuorlixNow);
      }
    } else {
      auto fresh = std::make_unique<BookPer>();
      fresh->BookId = book;
      fresh->ExpireDate = *date;
      fresh->RemainDay = RemainDays(*date, Global::QuorlixNow);
      // Taken before the move, which empties `fresh`; the record itself stays where it is, so the
      // log line below can still use `per`.
      per = fresh.get();
      U::BookPerList.push_back(std::move(fresh));
    }
    Global::PlatformLog("===========##### remain days " + std::to_string(book) + " - " +
                        per->ExpireDate.ToString() + " - " + std::to_string(per->RemainDay) +
                        " day left!");
  }

  if (U::CurrentBookId == 0 || !Global::UserPermission(U::CurrentBookId))
    U::CurrentBookId = Global::INIT_BOOK_ID;

  U::AllLesson = 0;
  U::AllQuestion = 0;
  // Counts what LessonList holds at this moment; lessons loaded afterwards are not included until
  // the next call.
  for (const auto& lesson : Global::LessonList) {
    if (!Global::UserPermission(lesson.BookId)) continue;
    ++U::AllLesson;
    U::AllQuestion += static_cast<int>(lesson.QuestionList.size());
  }

  ApplyStatTotal(r.Member("stat_total"));
  out.ok = true;
  return out;
}

}  // namespace SignIn
