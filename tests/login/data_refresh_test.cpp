// The course data files: the refresh rule by modification time, the status messages, failed
// and damaged downloads, and the line formats.
#include "tests/login/Fixture.h"

namespace logintest {
namespace {

// Checks when a course file is fetched: when it is missing, older than the server's time for it,
// or cannot be decoded. Otherwise the copy on disk is parsed and no request goes out.
class DataRefresh : public LoginFixture {
 protected:
  // Runs frames, collecting every status message the controller sets.
  std::vector<std::string> Messages(double seconds) {
    // Samples the message once after each frame and stores it only when it differs from the last
    // one stored, so A, A, B, A gives A, B, A. Half a second is about 30 frames.
    std::vector<std::string> seen;
    for (double t = 0; t < seconds; t += 1.0 / 60) {
      app->Frame();
      // Must come before login() is used: after a successful sign-in the scene is Main and has no
      // Login controller.
      if (app->Scene().Name() != "Login") break;
      const std::string& m = login().tmpMsg;
      if (seen.empty() || seen.back() != m) seen.push_back(m);
    }
    return seen;
  }
  bool Saw(const std::vector<std::string>& seen, const std::string& m) {
    return std::find(seen.begin(), seen.end(), m) != seen.end();
  }
  // Does the work of Start and SignIn by hand, because their Step calls would run past messages
  // without recording them. The second collection ends early once Main is reached.
  std::vector<std::string> StartAndSignIn() {
    RouteStartUp();
    RouteSignIn();
    app->Load("Login");
    auto seen = Messages(0.5);
    app->Get<ui::InputField>("iName")->SetText("alice");
    app->Get<ui::InputField>("iPwd")->SetText("Secret123");
    app->Click("bLogin");
    auto more = Messages(0.5);
    seen.insert(seen.end(), more.begin(), more.end());
    return seen;
  }
  // Counts since the last http.Clear, so after Restart it covers the new start alone.
  int DataGets() {
    int n = 0;
    for (const char* f : {"g_lesson.dat", "g_book.dat", "g_question.dat", "g_point.dat", "g_qpoint.dat"})
      n += Gets(f);
    return n;
  }
};

TEST_F(DataRefresh, FirstStartDownloadsAllWithTheFirstMessagesThenNone) {
  auto seen = StartAndSignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  for (const char* f : {"g_lesson.dat", "g_book.dat", "g_question.dat", "g_point.dat", "g_qpoint.dat"}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Gets(f), 1);
    EXPECT_TRUE(app->files.Exists(f));
  }
  for (const char* m : {"正在初始化课程数据", "正在初始化课本数据", "正在初始化题目数据",
                        "正在初始化知识点数据", "正在初始化知识图谱数据"})
    EXPECT_TRUE(Saw(seen, m)) << m;
  EXPECT_EQ(Global::LessonList.size(), 3u);
  EXPECT_EQ(Global::BookList.size(), 3u);
  EXPECT_EQ(Global::QuestionList.size(), 3u);
  EXPECT_EQ(Global::KnowledgeList.size(), 2u);

  // The five downloaded files survive, so the second start must fill the lists from disk even
  // though replies for them are routed again.
  Restart();
  StartAndSignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(DataGets(), 0);
  EXPECT_EQ(Global::QuestionList.size(), 3u);
}

TEST_F(DataRefresh, CurrentCopiesAreReadFromDisk) {
  // Covers the boundary: a copy exactly as old as the server's time counts as current, just like
  // one 60 seconds newer.
  for (std::int64_t age : {kServerTime, kServerTime + 60}) {
    SCOPED_TRACE(age);
    Restart();
    CacheAll(age);
    auto seen = StartAndSignIn();
    ASSERT_EQ(app->Scene().Name(), "Main");
    EXPECT_EQ(DataGets(), 0);
    EXPECT_FALSE(Saw(seen, "正在初始化课程数据"));
    EXPECT_EQ(Global::QuestionList.size(), 3u);
    EXPECT_EQ(Global::BookList.size(), 3u);
  }
}

TEST_F(DataRefresh, OnlyTheNewerPointFileIsDownloaded) {
  CacheAll(kServerTime + 60);
  // Replaces one of the five copies with a stale one. It has a single line, so a KnowledgeList of
  // two below can only come from the download.
  Cache("g_point.dat", "1#1#old\r\n", kServerTime - 60);
  auto seen = StartAndSignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(Gets("g_point.dat"), 1);
  EXPECT_EQ(DataGets(), 1);
  // With an old copy present the message speaks of an update, unlike the initialising text of a
  // first download.
  EXPECT_TRUE(Saw(seen, "检查到后台数据更新，正在下载知识点数据"));
  EXPECT_EQ(Global::KnowledgeList.size(), 2u);
  auto fresh = common::DecodeDataFile(app->files.Read("g_point.dat").value_or(""));
  EXPECT_EQ(fresh.value_or(""), kPoints);
}

TEST_F(DataRefresh, DamagedCopyIsDownloadedAgain) {
  CacheAll(kServerTime + 60);
  // Written directly, since Cache would encode the text into a valid file. The time is then made
  // current, so the failed decoding is the only reason left to download.
  app->files.WriteAtomic("g_book.dat", "this is not a data file");
  app->files.SetModifiedTime("g_book.dat", kServerTime + 60);
  RouteStartUp();
  Start();
  EXPECT_TRUE(app->Shown("pLogin"));
  EXPECT_EQ(Gets("g_book.dat"), 1);
  EXPECT_EQ(Gets("g_lesson.dat"), 0);
  EXPECT_EQ(Global::BookList.size(), 3u);
  EXPECT_TRUE(common::DecodeDataFile(app->files.Read("g_book.dat").value_or("")).has_value());
}

TEST_F(DataRefresh, BadDownloadNeverReplacesAGoodCopy) {
  struct Case {
    const char* what;
    headless::FakeHttp::Reply reply;
  };
  headless::FakeHttp::Reply failed, empty, partial, notStarted, bomb;
  failed.fail = true;
  // About 90 KB that would inflate to more than the limit.
  bomb.body = common::EncodeDataFile(std::string(common::kMaxDataText + 1, '\n'));
  failed.body = common::EncodeDataFile(kBooks);
  // Holds two books where the kept copy has three, so the count below would differ if this text
  // were used. Half of its encoded bytes make the damaged body.
  std::string whole = common::EncodeDataFile("1#x#y#3#1\r\n2#x#y#3#1\r\n");
  partial.body = whole.substr(0, whole.size() / 2);
  notStarted.startError = "no route to host";
  const Case cases[] = {{"failed", failed}, {"empty", empty}, {"partial", partial},
                        {"not started", notStarted}, {"inflates past the limit", bomb}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    // The lesson copy is current, so the book file is the only one of the two that start-up has to
    // fetch.
    Cache("g_lesson.dat", kLessons, kServerTime + 60);
    Cache("g_book.dat", kBooks, kServerTime - 60);  // older: a download is due
    const std::string good = app->files.Read("g_book.dat").value();
    // Routed ahead of RouteStartUp, whose good reply for the same name would otherwise be served
    // first.
    app->http.Route("g_book.dat", c.reply);
    RouteStartUp();
    Start();
    EXPECT_EQ(app->files.Read("g_book.dat").value_or(""), good);
    EXPECT_EQ(Global::BookList.size(), 3u);  // parsed from the kept copy
    EXPECT_TRUE(app->Shown("pLogin"));
  }
}

TEST_F(DataRefresh, NoCopyAndNoDownloadIsAClearStop) {
  headless::FakeHttp::Reply failed;
  failed.fail = true;
  // No copy is cached here and this failure is queued before the good reply, so start-up has no
  // lesson data to fall back on and stops at the message panel.
  app->http.Route("g_lesson.dat", failed);
  RouteStartUp();
  Start();
  EXPECT_FALSE(app->files.Exists("g_lesson.dat"));
  EXPECT_TRUE(app->Shown("pVer"));
  EXPECT_EQ(app->Text("tVerInfo"), "课程数据加载失败，请检查网络后重新启动");
  EXPECT_FALSE(app->Shown("pLogin"));
}

TEST_F(DataRefresh, SkippedLinesAreCountedInTheDebugLog) {
  app->device.developmentHost = true;
  // Three good lines and one without any # separator must give a count of exactly 1, so the end of
  // the text after the last line break is not counted as a skipped line.
  Cache("g_lesson.dat", kLessons + "bad line\r\n", kServerTime + 60);
  Cache("g_book.dat", kBooks, kServerTime + 60);
  RouteStartUp();
  Start();
  EXPECT_TRUE(app->log.Contains("g_lesson.dat: 1 lines skipped"));
}

}  // namespace
}  // namespace logintest
