/*
 * Drives the two replies of a sign-in through SignIn and checks what they leave in Global.
 * ApplyCheckReply takes the account id and salt and decides whether sign-in may go on;
 * ApplyLoginReply then sets the study clock and fills the user, the permitted books, their
 * remaining days and the study totals. The clock matters most, since remaining days are counted
 * from it and a reply without a readable one is refused as a whole.
 */
#include "Fixture.h"
#include "core/SignIn.h"

using coretest::CoreTest;

TEST(RemainDays, CountsFromTheStudyClocksDate) {
  // The late hour shows that only the date of now counts. The result is the whole days from that
  // midnight plus one, so the expiry day itself gives 1 and nine days ahead gives 10. Half a day
  // before midnight is cut to 0, not rounded down to -1, and so still gives 1.
  auto now = *core::DateTime::Parse("2024-05-01 17:45:00");
  struct Case { const char* expire; int want; };
  for (auto c : {Case{"2024-05-10 00:00:00", 10}, Case{"2024-05-01", 1}, Case{"2024-04-30 00:00:00", 0},
                 Case{"2024-04-30 12:00:00", 1}, Case{"2024-04-28", -2}})
    EXPECT_EQ(SignIn::RemainDays(*core::DateTime::Parse(c.expire), now), c.want) << c.expire;
}

TEST_F(CoreTest, CheckReplyStopsWhenOnline) {
  // A known starting value makes it visible that an online account returns before active_time is
  // read, although id, salt and firstlogin have been taken by then.
  Global::User::ActiveTime = core::DateTime::MinValue();
  auto online = core::JsonValue::Parse(
      R"({"error":0,"id":"12","salt":"s1","phone":"138","firstlogin":1,"online":1,"active_time":"2024-01-01"})");
  EXPECT_FALSE(SignIn::ApplyCheckReply(online));
  EXPECT_EQ(Global::User::UserId, 12);
  EXPECT_EQ(Global::User::DiscuzSalt, "s1");
  EXPECT_EQ(Global::IsFirstLogin, 1);
  EXPECT_EQ(Global::User::ActiveTime, core::DateTime::MinValue());
  // A firstlogin of 2 reads as 0 here, and the id may come as a number or as text.
  auto fine = core::JsonValue::Parse(R"({"error":0,"id":13,"firstlogin":2,"active_time":"2024-01-01 08:00:00"})");
  EXPECT_TRUE(SignIn::ApplyCheckReply(fine));
  EXPECT_EQ(Global::IsFirstLogin, 0);
  EXPECT_EQ(Global::User::ActiveTime.ToString(), "2024-01-01 08:00:00");
}

TEST_F(CoreTest, LoginReplyFillsTheUserInOrder) {
  for (auto [book, questions] : {std::pair{10001, 3}, {60001, 2}, {20001, 5}, {10001, 1}}) {
    LessonInfo& l = Global::LessonList.Emplace();
    l.BookId = book;
    for (int i = 0; i < questions; ++i) l.QuestionList.emplace_back(i);
  }
  const std::string reply = R"({"error":0,"username":"li","nickname":"小李","sex":"2","birthday":"bad",
      "phone":"139","server_time":"2024-05-01 09:30:00","is_enable_sound":1,"book_id":60001,
      "user_group":3,"user_log_level":"3","first_login":"2023-09-01 10:00:00",
      "book_list":[10001,"30001",60001],
      "per_list":[{"book":10001,"date":"2024-05-10 00:00:00"},{"book":10001,"date":"2024-06-01"},
                  {"book":10001,"date":"2024-05-20"},{"book":60001,"date":"2024-04-30 12:00:00"},
                  {"book":70001,"date":"??"}],
      "stat_total":{"complete_question":"7","complete_lesson":2,"study_sec":100,"valid_sec":90,
                    "click_times":30,"right_click":20,"wrong_click":8,"outtime_times":2}})";
  Global::User::BookPermissionList = {99999};  // left over from a failed earlier attempt
  // A stale flag whose book is not in the reply must be cleared, just as the old permission list
  // must be replaced and not extended.
  Global::User::EnableToefl = 1;
  auto applied = SignIn::ApplyLoginReply(core::JsonValue::Parse(reply));
  ASSERT_TRUE(applied.ok) << applied.problem;
  using U = Global::User;
  EXPECT_EQ(U::UserName, "li");
  EXPECT_EQ(U::Sex, 2);
  // An unreadable birthday falls back to MinValue and does not fail the sign-in.
  EXPECT_EQ(U::Birthday, core::DateTime::MinValue());
  EXPECT_EQ(Global::QuorlixNow.ToString(), "2024-05-01 09:30:00");
  EXPECT_EQ(Global::LoginTime, Global::QuorlixNow);
  EXPECT_EQ(Global::DebugMode, 1);
  EXPECT_EQ(U::BookPermissionList, (std::vector<int>{10001, 30001, 60001}));
  EXPECT_TRUE(U::BuySomething);
  EXPECT_EQ(U::EnableJunior, 1);
  EXPECT_EQ(U::EnableCet6, 1);
  EXPECT_EQ(U::EnableSenior, 0);
  EXPECT_EQ(U::EnableToefl, 0);
  EXPECT_EQ(U::EnableFree, 1);
  // Five entries become two: the three for 10001 merge into one, and 70001 is dropped for its
  // unreadable date.
  ASSERT_EQ(U::BookPerList.size(), 2u);
  // The latest expiry wins, here the middle entry, so neither the first nor the last one simply
  // overwrites.
  EXPECT_EQ(U::GetBookPer(10001)->ExpireDate.ToString(), "2024-06-01 00:00:00");
  // 31 days ahead plus one, by the RemainDays rule.
  EXPECT_EQ(U::GetBookPer(10001)->RemainDay, 32);
  EXPECT_EQ(U::GetBookPer(60001)->RemainDay, 1);
  // Logged for the first entry with its own date, before a later one replaced it.
  EXPECT_TRUE(log.Contains("===========##### remain days 10001 - 2024-05-10 00:00:00 - 10 day left!"));
  EXPECT_EQ(U::CurrentBookId, 60001);
  // Totals cover lessons of permitted books only. The two lessons of 10001 and the one of 60001
  // hold 3 + 1 + 2 = 6 questions; the five of 20001 are left out.
  EXPECT_EQ(U::AllLesson, 3);
  EXPECT_EQ(U::AllQuestion, 6);
  EXPECT_EQ(U::CompleteQuestion, 7);
  EXPECT_EQ(U::OuttimeTimesTotal, 2);
}

TEST_F(CoreTest, LoginReplyCorrectionsAndUnreadableClock) {
  using U = Global::User;
  // No book, a book outside the list and a reply with no list must all end on 30001.
  for (const char* reply : {R"({"server_time":"2024-05-01","book_id":0,"book_list":[10001]})",
                            R"({"server_time":"2024-05-01","book_id":20001,"book_list":[10001]})",
                            R"({"server_time":"2024-05-01","book_id":30001})"}) {
    // A wrong value beforehand proves that the reply wrote the result.
    U::CurrentBookId = 1;
    ASSERT_TRUE(SignIn::ApplyLoginReply(core::JsonValue::Parse(reply)).ok);
    EXPECT_EQ(U::CurrentBookId, 30001) << reply;
  }
  EXPECT_FALSE(U::BuySomething);
  U::CompleteLesson = 5;
  U::UserName = "before";
  // The clock is checked before anything is stored, so the new user name in this reply must not
  // get through.
  auto bad = SignIn::ApplyLoginReply(core::JsonValue::Parse(R"({"username":"x","server_time":"soon"})"));
  EXPECT_FALSE(bad.ok);
  EXPECT_FALSE(bad.problem.empty());
  EXPECT_EQ(U::UserName, "before");
  EXPECT_EQ(U::CompleteLesson, 5);
}
