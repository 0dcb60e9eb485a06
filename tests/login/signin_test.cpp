// Sign-in: the user check, the sign-in reply into Global::User, book rights and expiry, the
// current book, the totals, the records, the remembered sign-in and the failures.
#include "tests/login/Fixture.h"

namespace logintest {
namespace {

// Inside this class and the tests derived from it, SignIn names the class itself and hides the
// fixture's method. That is why the tests have to write LoginFixture::SignIn.
class SignIn : public LoginFixture {
 protected:
  // The replies are queued before Start because start-up sends its requests as soon as it runs. A
  // test passes its own sign-in reply to change the rights, dates, current book, name or log
  // level.
  void Ready(const std::string& login = SignInReply()) {
    RouteStartUp();
    RouteSignIn(login);
    Start();
    ASSERT_TRUE(app->Shown("pLogin"));
  }
  using U = Global::User;
};

TEST_F(SignIn, ReplyFillsTheUserAndOpensMain) {
  Ready();
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");

  // The check asks by name. Its reply supplies the id and the salt, and without them the second
  // request could not be built, so the order of the two is fixed.
  auto check = app->http.RequestsTo("userinfo.php").at(0);
  EXPECT_EQ(check.Field("act"), "check");
  EXPECT_EQ(check.Field("name"), "alice");
  auto signIn = app->http.RequestsTo("userinfo.php").at(1);
  // The whole set of fields is compared, so an extra field fails the test as well as a missing
  // one. The password travels as the MD5 of its own MD5 followed by the salt.
  platform::FormFields expected = {
      {"act", "login"}, {"id", "42"}, {"pwd", Global::Md5(Global::Md5("Secret123") + "s4lt")},
      {"major_ver", "1"}, {"minor_ver", "0"}, {"revision_ver", "12"}, {"client_type", "2"},
      {"device", "Android-" + Global::Md5("headless-device")}, {"device_ver", "Headless test OS"}};
  EXPECT_EQ(signIn.fields, expected);
  // From here on PassWord holds the hash and not the typed text; later requests send it as it is.
  EXPECT_EQ(U::PassWord, Global::Md5(Global::Md5("Secret123") + "s4lt"));

  EXPECT_EQ(U::UserId, 42);
  EXPECT_EQ(U::DiscuzSalt, "s4lt");
  EXPECT_EQ(U::ActiveTime.ToString(), "2024-04-30 08:00:00");
  EXPECT_EQ(U::UserName, "alice");
  EXPECT_EQ(U::NickName, "Ali");
  EXPECT_EQ(U::AvatarStatus, 1);
  EXPECT_EQ(U::Sex, 2);
  EXPECT_EQ(U::Birthday.ToString(), "2008-03-04 00:00:00");
  EXPECT_EQ(U::SchoolId, 7);
  // Text from the reply is kept as sent, including the blanks around the school name.
  EXPECT_EQ(U::SchoolName, " 一中 ");
  EXPECT_EQ(U::TeacherName, "王老师");
  EXPECT_EQ(U::ContinuousLoginDays, 4);
  EXPECT_EQ(U::LoginPoint, 20);
  EXPECT_EQ(Global::QuorlixNow.ToString(), "2024-05-01 15:30:00");
  EXPECT_EQ(Global::LoginTime, Global::QuorlixNow);
  EXPECT_EQ(U::EnableSound, 1);
  EXPECT_EQ(U::CurrentBookId, 10001);
  EXPECT_EQ(U::UserGroup, 3);
  EXPECT_EQ(U::LogLevel, 4);
  EXPECT_EQ(Global::DebugMode, 0);
  EXPECT_EQ(U::FirstLogin.ToString(), "2023-09-01 10:00:00");
  // Books 30001 and 10001 are permitted: lessons 101 (three questions) and 102 (two).
  EXPECT_EQ(U::AllLesson, 2);
  // Three questions plus two make 5. The course data has a third lesson, but its book is not
  // permitted, so neither total counts it.
  EXPECT_EQ(U::AllQuestion, 5);
  EXPECT_EQ(U::CompleteQuestion, 11);
  EXPECT_EQ(U::CompleteLesson, 2);
  EXPECT_EQ(U::StudySecTotal, 300);
  EXPECT_EQ(U::OuttimeTimesTotal, 2);

  auto load = app->http.RequestsTo("userstudy.php").at(0);
  EXPECT_EQ(load.Field("act"), "load");
  EXPECT_EQ(load.Field("book"), "10001");
  // The lesson list is filled from the course data first, and the loaded records are then written
  // into its entries.
  EXPECT_EQ(Global::LessonList[1].BoxId, 3);
  EXPECT_EQ(Global::LessonList[1].QuestionList[0].Right, 2);

  EXPECT_EQ(app->prefs.GetString("user_name").value_or(""), "alice");
  // The typed password goes to the credential store, because the next start puts it back into the
  // field and a hash would be of no use there. The preferences must not hold it.
  EXPECT_EQ(app->credentials.Get("user_pwd").value_or(""), "Secret123");
  EXPECT_FALSE(app->prefs.Has("user_pwd"));
}

TEST_F(SignIn, NameIsTrimmedPasswordIsNot) {
  Ready();
  // The name has blanks and a tab around it, to cover both kinds of white space. The blanks in and
  // around the password belong to it and change the hash.
  LoginFixture::SignIn("  alice \t", " Se cret1 ");
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").at(0).Field("name"), "alice");
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").at(1).Field("pwd"),
            Global::Md5(Global::Md5(" Se cret1 ") + "s4lt"));
  // What is remembered is the text as typed; trimming applies to the name that is sent.
  EXPECT_EQ(app->prefs.GetString("user_name").value_or(""), "  alice \t");
  EXPECT_EQ(app->credentials.Get("user_pwd").value_or(""), " Se cret1 ");
}

TEST_F(SignIn, EmptyFieldsGiveAHintAndSendNothing) {
  Ready();
  // A name made of blanks counts as empty, and the name is looked at before the password.
  LoginFixture::SignIn("  ", "x");
  EXPECT_EQ(app->Text("tTip"), "请输入用户名");
  EXPECT_TRUE(app->Shown("tTip"));
  // A password of nothing but blanks counts as empty too, although blanks beside other characters
  // are kept.
  LoginFixture::SignIn("alice", " ");
  EXPECT_EQ(app->Text("tTip"), "请输入密码");
  EXPECT_TRUE(app->http.RequestsTo("userinfo.php").empty());
}

TEST_F(SignIn, OnlineAccountStopsBeforeThePasswordIsHashed) {
  RouteStartUp();
  // No sign-in reply is queued, since the flow has to end with the check. Mode 0 means that the
  // button of the message panel leads back to the form.
  app->http.Route("userinfo.php", Replace(CheckReply(), "\"online\":0", "\"online\":1"));
  Start();
  LoginFixture::SignIn();
  EXPECT_EQ(app->Text("tVerInfo"), "用户在线(id:1020E)，请重新尝试");
  EXPECT_EQ(login().verMode, 0);
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").size(), 1u);
  EXPECT_TRUE(U::PassWord.empty());
}

TEST_F(SignIn, CheckFailures) {
  // startError stands for a request that could not even be started, as opposed to one that came
  // back empty. mode is the expected verMode: 0 returns to the form, 1 is exit mode.
  struct Case { std::string reply; bool startError; std::string message; int mode; };
  // The positive codes 1 and 2 end in exit mode, while the negative ones let the user try again.
  // In the last row the text and the wait agree: 150 seconds are 2.5 minutes, rounded up to 3.
  const Case cases[] = {
      {"", true, "网络连接失败(id:1020A)，请检查网络再重新尝试", 0},
      {" ", false, "网络连接失败(id:1020B)，请检查网络再重新尝试", 0},
      {R"({"error":1,"info":"账号已停用"})", false, "账号已停用", 1},
      {R"({"error":2,"info":"禁止登录"})", false, "禁止登录", 1},
      {R"({"error":-1,"info":"用户不存在"})", false, "用户不存在", 0},
      {R"({"error":-5,"info":"尝试次数过多，请3分钟后再试","retry_after":150})", false,
       "尝试次数过多，请3分钟后再试", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Each case starts over, so that a panel or request of the case before cannot satisfy its
    // checks.
    Restart();
    RouteStartUp();
    headless::FakeHttp::Reply r;
    r.body = c.reply;
    if (c.startError) r.startError = "refused";
    app->http.Route("userinfo.php", r);
    Start();
    LoginFixture::SignIn();
    EXPECT_EQ(app->Text("tVerInfo"), c.message);
    EXPECT_EQ(login().verMode, c.mode);
    EXPECT_EQ(app->Scene().Name(), "Login");
  }
}

TEST_F(SignIn, SignInFailuresAndTheWayBack) {
  struct Case { std::string reply; bool startError; std::string message; int mode; };
  // When retry_after is given, the message is built from it and info is ignored, as the row with
  // "x" shows: 60 seconds give 1 minute and 61 give 2. Without it the server's info is shown, and
  // without both a general text.
  const Case cases[] = {
      {"", true, "网络连接失败(id:1030A)，请检查网络再重新尝试", 1},
      {"", false, "网络连接失败(id:1030B)，请检查网络再重新尝试", 0},
      {R"({"error":-4})", false, "密码错误(id:10304)，请重新尝试", 0},
      {R"({"error":-2})", false, "参数传递错误(id:10302)，请检查网络再重新尝试", 0},
      {R"({"error":-1})", false, "数据库连接失败(id:10301)，请检查网络再重新尝试", 0},
      {R"({"error":7})", false, "未知错误(id:1030X)，请重新尝试", 0},
      // Too many wrong passwords: the wait in whole minutes, rounded up.
      {R"({"error":-5,"info":"x","retry_after":60})", false, "尝试次数过多，请1分钟后再试", 0},
      {R"({"error":-5,"retry_after":61})", false, "尝试次数过多，请2分钟后再试", 0},
      {R"({"error":-5,"retry_after":1800})", false, "尝试次数过多，请30分钟后再试", 0},
      {R"({"error":-5,"info":"请稍候"})", false, "请稍候", 0},
      {R"({"error":-5})", false, "尝试次数过多，请稍后再试", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Restart();
    RouteStartUp();
    // The check has to succeed each time, so that the reply under test reaches the second request.
    app->http.Route("userinfo.php", CheckReply());
    headless::FakeHttp::Reply r;
    r.body = c.reply;
    if (c.startError) r.startError = "refused";
    app->http.Route("userinfo.php", r);
    Start();
    LoginFixture::SignIn();
    EXPECT_EQ(app->Text("tVerInfo"), c.message);
    EXPECT_EQ(login().verMode, c.mode);
    // The way back is tried for mode 0 alone, because mode 1 offers no return to the form.
    if (c.mode == 0) {
      ASSERT_TRUE(app->Click("bVerQuit"));
      app->Frame();
      EXPECT_TRUE(app->Shown("pLogin"));
      EXPECT_FALSE(app->Shown("pVer"));
    }
    // The name is remembered only after a sign-in that succeeds, so a failed one must leave no
    // trace in the preferences.
    EXPECT_FALSE(app->prefs.Has("user_name"));
  }
}

TEST_F(SignIn, CategoryFlagsFollowTheBookList) {
  Ready(SignInReply("[10005,30001,60001]", "[]", 10005));
  LoginFixture::SignIn();
  EXPECT_EQ(U::BookPermissionList, (std::vector<int>{10005, 30001, 60001}));
  EXPECT_TRUE(U::BuySomething);
  EXPECT_EQ(U::EnableJunior, 1);
  EXPECT_EQ(U::EnableCet6, 1);
  // The flags are 0 or 1, so a sum of 0 shows in one check that none of these six is set.
  EXPECT_EQ(U::EnableSenior + U::EnableCet4 + U::EnablePrimary + U::EnablePost + U::EnableIelts +
                U::EnableToefl, 0);
  EXPECT_EQ(U::EnableFree, 1);

  Restart();
  // With an empty list the flag that the first sign-in had set reads 0 again.
  Ready(SignInReply("[]", "[]", 0));
  LoginFixture::SignIn();
  EXPECT_FALSE(U::BuySomething);
  EXPECT_TRUE(U::BookPermissionList.empty());
  EXPECT_EQ(U::EnableJunior, 0);
}

TEST_F(SignIn, ExpiryAndRemainingDays) {
  // The study clock is 2024-05-01 15:30.
  Ready(SignInReply("[10001]",
                    R"([{"book":10001,"date":"2024-05-10 00:00:00"},)"
                    R"({"book":20001,"date":"2024-05-01 00:00:00"},)"
                    R"({"book":40001,"date":"2024-04-30 00:00:00"},)"
                    R"({"book":50001,"date":"2024-04-30 12:00:00"},)"
                    R"({"book":60001,"date":"2024-06-01 00:00:00"},)"
                    R"({"book":60001,"date":"2024-07-01 00:00:00"},)"
                    R"({"book":60001,"date":"2024-05-15 00:00:00"},)"
                    R"({"book":70001,"date":"not a date"}])"));
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  // The expected values fit the expiry less midnight of the current day, plus one, with a started
  // day counted as whole. 2024-05-10 gives 9 + 1 = 10 and 2024-04-30 00:00 gives -1 + 1 = 0, but
  // 2024-04-30 12:00 gives 0.5, which counts as 1. The 15:30 of the clock plays no part.
  const std::pair<int, int> remain[] = {{10001, 10}, {20001, 1}, {40001, 0}, {50001, 1}};
  for (auto [book, days] : remain) {
    BookPer* p = U::GetBookPer(book);
    ASSERT_NE(p, nullptr) << book;
    EXPECT_EQ(p->RemainDay, days) << book;
  }
  BookPer* twice = U::GetBookPer(60001);
  ASSERT_NE(twice, nullptr);
  // The latest date is the middle one of the three, so taking simply the first or the last entry
  // would fail here.
  EXPECT_EQ(twice->ExpireDate.ToString(), "2024-07-01 00:00:00");
  // Eight entries come in. Two are repeats of book 60001 and one has an unreadable date, which
  // leaves 5.
  EXPECT_EQ(U::BookPerList.size(), 5u);
  EXPECT_EQ(U::GetBookPer(70001), nullptr);
}

TEST_F(SignIn, CurrentBookFallsBackToTheFreeBook) {
  // No book (0) and a book outside the permitted list (20001) both fall back to 30001; a permitted
  // book is kept.
  const std::pair<int, int> cases[] = {{0, 30001}, {20001, 30001}, {10001, 10001}};
  for (auto [given, current] : cases) {
    SCOPED_TRACE(given);
    Restart();
    Ready(SignInReply("[30001,10001]", "[]", given));
    LoginFixture::SignIn();
    EXPECT_EQ(U::CurrentBookId, current);
    // The records are asked for by book, so the fallback must be settled before the load is sent.
    EXPECT_EQ(app->http.RequestsTo("userstudy.php").at(0).Field("book"), std::to_string(current));
  }
}

TEST_F(SignIn, LogLevelThreeTurnsOnDebugAndThePasswordStaysOutOfTheLog) {
  Ready(SignInReply("[30001]", "[]", 30001, "alice", 3));
  LoginFixture::SignIn("alice", "Secret123");
  // Debug mode is tied to level 3 and is not a threshold: the usual reply has level 4 and leaves
  // it at 0.
  EXPECT_EQ(Global::DebugMode, 1);
  // Neither the typed password nor its hash may be logged. The last check shows that the log did
  // receive entries, so the first two do not pass merely on an empty log.
  EXPECT_FALSE(app->log.Contains("Secret123"));
  EXPECT_FALSE(app->log.Contains(U::PassWord));
  EXPECT_TRUE(app->log.Contains("LoadAndQuit:"));
}

TEST_F(SignIn, PhoneAsUserNameAsksForANewName) {
  // The user name in the reply is a phone number. The sign-in itself succeeds and is remembered,
  // but the home scene has to wait for a new name.
  Ready(SignInReply("[30001]", "[]", 30001, "13800000001"));
  LoginFixture::SignIn("13800000001", "Secret123");
  EXPECT_EQ(app->Scene().Name(), "Login");
  EXPECT_TRUE(app->Shown("pUserName"));
  EXPECT_TRUE(app->Shown("bUserNameOk"));
  EXPECT_EQ(app->prefs.GetString("user_name").value_or(""), "13800000001");

  // This name is too short and starts with a capital letter, so it is turned down on the device.
  app->Get<ui::InputField>("iUserName")->SetText("Bad");
  ASSERT_TRUE(app->Click("bUserNameOk"));
  EXPECT_EQ(app->Text("tUserNameInfo"), "新用户名最小8位，以小写字母开头，只能包含小写字母、数字和下划线");
  app->http.Route("userreg.php", R"({"error":0})");
  app->Get<ui::InputField>("iUserName")->SetText(" alice_2024 ");
  ASSERT_TRUE(app->Click("bUserNameOk"));
  app->Step(0.2);
  // The first request already carries the accepted name, trimmed, which also proves that the
  // refused one was not sent.
  auto change = app->http.RequestsTo("userreg.php").at(0);
  EXPECT_EQ(change.Field("act"), "change_name");
  EXPECT_EQ(change.Field("username"), "alice_2024");
  EXPECT_EQ(change.Field("pwd"), U::PassWord);
  EXPECT_EQ(app->Scene().Name(), "Main");
  // The reply holds no name, so the user's name is updated from the text that was sent.
  EXPECT_EQ(U::UserName, "alice_2024");
}

TEST_F(SignIn, RecordLoadFailureThenASecondSignInLoadsTheListsOnce) {
  RouteStartUp();
  app->http.Route("userinfo.php", CheckReply());
  app->http.Route("userinfo.php", SignInReply());
  app->http.Route("userinfo.php", CheckReply());
  app->http.Route("userinfo.php", SignInReply());
  // The course files are queued once for two sign-ins, because the second one is expected to use
  // the lists already in memory.
  app->http.Route("g_question.dat", common::EncodeDataFile(kQuestions));
  app->http.Route("g_point.dat", common::EncodeDataFile(kPoints));
  app->http.Route("g_qpoint.dat", common::EncodeDataFile(kLinks));
  app->http.Route("userstudy.php", R"({"error":1})");
  app->http.Route("userstudy.php", RecordsReply());
  Start();
  LoginFixture::SignIn();
  EXPECT_EQ(app->Scene().Name(), "Login");
  EXPECT_TRUE(app->Shown("pVer"));
  // The record load comes before the name is stored, so its failure leaves nothing remembered.
  EXPECT_FALSE(app->prefs.Has("user_name"));
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Frame();
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  // The counts are those of a single load. Lists appended a second time would show 6 questions and
  // 4 knowledge points.
  EXPECT_EQ(Global::QuestionList.size(), 3u);
  EXPECT_EQ(Global::KnowledgeList.size(), 2u);
  EXPECT_EQ(Global::QuestionList[0].PointList.size(), 2u);
  // The permitted books are replaced at each sign-in and not added to; otherwise there would be 4.
  EXPECT_EQ(U::BookPermissionList.size(), 2u);
}

TEST_F(SignIn, ASignInLeftWaitingGivesWayToANewOne) {
  RouteStartUp();
  headless::FakeHttp::Reply stuck;
  stuck.body = SignInReply();
  stuck.delayFrames = 100000;  // a server that never answers
  app->http.Route("userinfo.php", CheckReply());
  app->http.Route("userinfo.php", stuck);
  app->http.Route("userinfo.php", CheckReply());
  app->http.Route("userinfo.php", SignInReply());
  app->http.Route("g_question.dat", common::EncodeDataFile(kQuestions));
  app->http.Route("g_point.dat", common::EncodeDataFile(kPoints));
  app->http.Route("g_qpoint.dat", common::EncodeDataFile(kLinks));
  app->http.Route("userstudy.php", RecordsReply());
  Start();
  LoginFixture::SignIn();
  ASSERT_FALSE(app->Shown("pLogin"));
  // Return does nothing while the first attempt waits; the back key brings the form back.
  app->Key(engine::Key::Return);
  app->Frame();
  // The two requests are the check and the sign-in that waits; Return has added none.
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").size(), 2u);
  app->Key(engine::Key::Escape);
  app->Frame();
  ASSERT_TRUE(app->Shown("pLogin"));
  // The form still holds the name and password, so a click is enough to sign in again.
  ASSERT_TRUE(app->Click("bLogin"));
  app->Step(0.5);
  EXPECT_EQ(app->Scene().Name(), "Main");
  // Each attempt made a check and a sign-in, 4 in all. The stuck request stays in the record
  // although its answer is no longer awaited.
  EXPECT_EQ(app->http.RequestsTo("userinfo.php").size(), 4u);
  EXPECT_EQ(Global::QuestionList.size(), 3u);
}

// The back key while start-up still downloads the course data does not bring the form back
// early: a sign-in then would open the home screen without books or lessons.
TEST_F(SignIn, TheFormWaitsForTheCourseDataOfStartUp) {
  headless::FakeHttp::Reply slowBooks;
  slowBooks.body = common::EncodeDataFile(kBooks);
  slowBooks.delayFrames = 60;
  app->http.Route("g_book.dat", slowBooks);  // before the start-up routes: the first reply
  RouteStartUp();
  RouteSignIn();
  app->Load("Login");
  // This step ends while the 60 frames of delay are still running; the longer one further down
  // outlasts them.
  app->Step(0.2);
  ASSERT_TRUE(app->Shown("tMsg"));
  ASSERT_FALSE(app->Shown("pLogin"));
  app->Key(engine::Key::Escape);
  app->Frame();
  EXPECT_FALSE(app->Shown("pLogin")) << "the form came back while the book file downloads";
  EXPECT_TRUE(app->Shown("tMsg"));
  app->Step(1.5);
  ASSERT_TRUE(app->Shown("pLogin"));
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(Global::BookList.size(), 3u);
  EXPECT_EQ(Global::LessonList.size(), 3u);
}

TEST_F(SignIn, IntroVideoStillDownloadingWhenMainOpensIsNotWritten) {
  headless::FakeHttp::Reply slow;
  slow.body = "MP4DATA";
  slow.delayFrames = 100000;
  // Queued ahead of the start-up replies, so the video request takes this one. The form and the
  // home scene open without waiting for the video.
  app->http.Route("00000000000.mp4", slow);
  Ready();
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  app->Step(0.2);
  EXPECT_FALSE(app->files.Exists("video/00000000000.mp4"));
}

TEST_F(SignIn, UnavailableQuestionFileIsANoticeAndASecondTryWorks) {
  RouteStartUp();
  headless::FakeHttp::Reply failed;
  failed.fail = true;
  // The failing reply goes in before RouteSignIn queues the good file, so the first attempt meets
  // the failure and the second gets the data.
  app->http.Route("g_question.dat", failed);
  RouteSignIn();
  // RouteSignIn has queued one check and one sign-in, which the first attempt uses up; this pair
  // is for the second.
  app->http.Route("userinfo.php", CheckReply());
  app->http.Route("userinfo.php", SignInReply());
  Start();
  LoginFixture::SignIn();
  EXPECT_EQ(app->Text("tVerInfo"), "课程数据加载失败，请检查网络再重新尝试");
  EXPECT_EQ(login().verMode, 0);
  // A file left by the failed download could be taken for course data at the next try.
  EXPECT_FALSE(app->files.Exists("g_question.dat"));
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Frame();
  LoginFixture::SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(Global::QuestionList.size(), 3u);
}

TEST_F(SignIn, RememberedSignInFillsTheFieldsAtTheNextStart) {
  Ready();
  EXPECT_EQ(app->Get<ui::InputField>("iName")->text(), "");
  LoginFixture::SignIn("alice", "Secret123");
  ASSERT_EQ(app->Scene().Name(), "Main");
  // Restart keeps the preferences and the stored credentials, as a real restart of the app on the
  // same device would.
  Restart();
  RouteStartUp();
  Start();
  EXPECT_EQ(app->Get<ui::InputField>("iName")->text(), "alice");
  EXPECT_EQ(app->Get<ui::InputField>("iPwd")->text(), "Secret123");

  // A name without a password fills nothing.
  app->credentials.Remove("user_pwd");
  Restart();
  RouteStartUp();
  Start();
  EXPECT_EQ(app->Get<ui::InputField>("iName")->text(), "");
}

}  // namespace
}  // namespace logintest
