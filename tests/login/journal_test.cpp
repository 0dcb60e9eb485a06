// Runs kept on the device from an earlier start: posted at the owner's sign-in, after the
// record load and before the home scene, oldest first, then the records again.
#include "core/RunJournal.h"
#include "tests/login/Fixture.h"

namespace logintest {
namespace {

class KeptRuns : public LoginFixture {
 protected:
  // The defaults fit the replies: user 42 is the one who signs in, and lesson 102 is the entry at
  // LessonList[1]. The run starts in box 3, where the first records have the lesson, and ends in
  // box 4.
  StudyRun Run(const std::string& id, std::int64_t created, int user = 42, int lesson = 102) {
    StudyRun r;
    r.RunId = id;
    r.Created = created;
    r.Server = "http://test/grammar/";
    r.UserId = user;
    r.BookId = 10001;
    r.LessonId = lesson;
    r.BoxId = 4;
    r.QuestionStatus = "8,3,1,0;";
    r.RightToday = 1;
    r.ClickToday = 1;
    r.FromBox = 3;
    r.FromTime = "2024-04-29 10:00:00";
    r.FromStatus = "8,2,1,0;";
    return r;
  }
  // ASSERT_TRUE returns from Keep alone, so after a failed write the calling test still runs on.
  void Keep(const StudyRun& r) { ASSERT_TRUE(RunJournal(app->files).Write(r)); }
  // Loads and saves go to the same address, so this one list shows the order between them; the act
  // field tells them apart.
  std::vector<headless::FakeHttp::Recorded> Study() { return app->http.RequestsTo("userstudy.php"); }
  // The lesson total differs from call to call so that a test can tell whose reply was applied
  // last.
  static std::string Saved(int completeLesson) {
    return R"({"error":0,"save_status":1,"stat_total":{"complete_question":20,"complete_lesson":)" +
           std::to_string(completeLesson) + "}}";
  }
  // The records after the late saves: lesson 102 one box further.
  static std::string Moved() {
    return Replace(RecordsReply(), R"("box_id":3)", R"("box_id":4)");
  }
};

TEST_F(KeptRuns, AreSavedOldestFirstThenTheRecordsAreLoadedAgain) {
  // The newer run is written first, so the order expected below cannot come from the order of
  // writing.
  Keep(Run("second", 2000));
  Keep(Run("first", 1000));
  // This is the oldest of the three and would be posted first if the owner were not compared.
  Keep(Run("someoneelse", 500, 77));
  RouteStartUp();
  RouteSignIn();
  // The first load takes the reply queued by RouteSignIn. These three answer the two saves and the
  // second load.
  app->http.Route("userstudy.php", Saved(3));
  app->http.Route("userstudy.php", Saved(4));
  app->http.Route("userstudy.php", Moved());
  Start();
  SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");

  auto posts = Study();
  ASSERT_EQ(posts.size(), 4u);
  EXPECT_EQ(posts[0].Field("act"), "load");
  EXPECT_EQ(posts[1].Field("act"), "save");
  EXPECT_EQ(posts[1].Field("run_id"), "first");
  EXPECT_EQ(posts[1].Field("pwd"), Global::Md5(Global::Md5("Secret123") + "s4lt"));
  EXPECT_EQ(posts[1].Field("from_box"), "3");
  EXPECT_EQ(posts[1].Field("from_time"), "2024-04-29 10:00:00");
  EXPECT_EQ(posts[2].Field("run_id"), "second");
  EXPECT_EQ(posts[3].Field("act"), "load");
  EXPECT_EQ(Global::LessonList[1].BoxId, 4);
  // The total 4 comes from the second save; the load that follows leaves it alone.
  EXPECT_EQ(Global::User::CompleteLesson, 4);
  EXPECT_EQ(Global::User::LateSaveNotice, "之前未保存的2次学习已补存");
  // Another learner's run waits for its owner.
  auto left = app->files.List(RunJournal::FOLDER);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], "someoneelse.json");
}

TEST_F(KeptRuns, ARefusalIsSetAsideAndAFailureLeavesTheRestForTheNextSignIn) {
  Keep(Run("a", 1));
  Keep(Run("b", 2));
  Keep(Run("c", 3));
  Keep(Run("d", 4));
  headless::FakeHttp::Reply down;
  down.fail = true;
  RouteStartUp();
  RouteSignIn();
  // In turn: a is refused, b is saved, the request for c fails, and the last reply goes to the
  // reload.
  app->http.Route("userstudy.php", R"({"error":-2,"info":"没有该课本的使用权限"})");
  app->http.Route("userstudy.php", Saved(3));
  app->http.Route("userstudy.php", down);
  app->http.Route("userstudy.php", Moved());
  Start();
  SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  auto posts = Study();
  // Five requests are the first load, a, b, c and the reload. Run d is not tried after the failure
  // of c, and the reload still happens because b was saved.
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[3].Field("run_id"), "c");
  EXPECT_EQ(posts[4].Field("act"), "load");
  EXPECT_EQ(Global::User::LateSaveNotice,
            "之前未保存的1次学习已补存\n1次学习无法保存（没有该课本的使用权限）\n"
            "2次学习暂未保存，下次登录时再试");
  // The two waiting runs are c, which failed, and d, which was not tried. The refused run moves to
  // its own folder.
  EXPECT_EQ(app->files.List(RunJournal::FOLDER), (std::vector<std::string>{"c.json", "d.json"}));
  EXPECT_EQ(app->files.List(RunJournal::REFUSED_FOLDER), (std::vector<std::string>{"a.json"}));
  EXPECT_TRUE(app->log.Contains("journal: run c of lesson 102 waits for the next sign-in"));
}

TEST_F(KeptRuns, NothingSavedLoadsNothingMoreAndAFailedReloadStopsTheSignIn) {
  Keep(Run("a", 1));
  headless::FakeHttp::Reply down;
  down.fail = true;
  RouteStartUp();
  RouteSignIn();
  app->http.Route("userstudy.php", down);
  Start();
  SignIn();
  // A late save that fails does not keep the learner from the home scene.
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(Study().size(), 2u);  // the load and the save that failed

  Restart();
  RouteStartUp();
  // Two sign-ins follow, and each takes one check reply and one sign-in reply.
  for (int attempt = 0; attempt < 2; ++attempt) {
    app->http.Route("userinfo.php", CheckReply());
    app->http.Route("userinfo.php", SignInReply());
  }
  RouteSignIn();
  app->http.Route("userstudy.php", Saved(3));
  app->http.Route("userstudy.php", R"({"error":1})");
  app->http.Route("userstudy.php", Moved());
  app->Load("Login");
  app->Step(0.5);
  SignIn();
  // The late save is done, but without the records it led to the list would be out of date.
  EXPECT_EQ(app->Scene().Name(), "Login");
  EXPECT_TRUE(app->Shown("pVer"));
  EXPECT_TRUE(app->files.List(RunJournal::FOLDER).empty());
  ASSERT_TRUE(app->Click("bVerQuit"));
  app->Frame();
  SignIn();
  ASSERT_EQ(app->Scene().Name(), "Main");
  EXPECT_EQ(Global::LessonList[1].BoxId, 4);
  // The second sign-in finds the journal empty, so this count is carried over from the attempt
  // that stopped at the reload.
  EXPECT_EQ(Global::User::LateSaveNotice, "之前未保存的1次学习已补存");
}

}  // namespace
}  // namespace logintest
