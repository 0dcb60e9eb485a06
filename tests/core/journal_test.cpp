// The journal of runs waiting for the server: entries on the disk, what a save sends and how
// its answer is read, and the notice after a late save.
#include <sys/stat.h>

#include "Fixture.h"
#include "core/RunJournal.h"

using coretest::CoreTest;

namespace {

// Everything but the id, time, user and server is fixed, so calling it again with the same
// arguments rebuilds the value a test expects.
StudyRun SomeRun(const std::string& id, std::int64_t created, int user = 42,
                 const std::string& server = "http://h/grammar/") {
  StudyRun r;
  r.RunId = id;
  r.Created = created;
  r.Server = server;
  r.UserId = user;
  r.BookId = 10001;
  r.LessonId = 1000103;
  r.BoxId = 4;
  r.Right = 12;
  r.Wrong = 2;
  r.QuestionStatus = "1,1,0,0;";
  r.ValidSec = 95;
  r.RightToday = 12;
  r.ClickToday = 14;
  r.FromBox = 3;
  r.FromTime = "2024-05-01 08:00:00";
  r.FromStatus = "1,0,0,0;";
  return r;
}

// The default for fail lets a table row give just the body.
struct Reply {
  std::string body;
  bool fail = false;
};

}  // namespace

TEST_F(CoreTest, JournalEntriesAreOwnerOnlyAndComeBackOldestFirstPerUser) {
  RunJournal journal(files);
  // Created decides the order, and the ids run the other way: by time it is cccc, bbbb, aaaa.
  // Sorting by file name or keeping the order of writing would both fail.
  ASSERT_TRUE(journal.Write(SomeRun("bbbb", 2000)));
  ASSERT_TRUE(journal.Write(SomeRun("aaaa", 3000)));
  ASSERT_TRUE(journal.Write(SomeRun("cccc", 1000)));
  ASSERT_TRUE(journal.Write(SomeRun("dddd", 500, 43)));                          // another user
  ASSERT_TRUE(journal.Write(SomeRun("eeee", 400, 42, "http://other/grammar/")));  // another server
  struct stat st{};
  ASSERT_EQ(::stat(files.Resolve("journal/aaaa.json").c_str(), &st), 0);
  // st_mode also carries the file type, so the mask keeps just the permission bits: read and write
  // for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(files.Resolve("journal").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Both server and user must match, which leaves out dddd and eeee.
  auto runs = journal.Pending("http://h/grammar/", 42);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].RunId, "cccc");
  EXPECT_EQ(runs[1].RunId, "bbbb");
  EXPECT_EQ(runs[2].RunId, "aaaa");
  // Every field comes back as written.
  StudyRun want = SomeRun("cccc", 1000);
  // Comparing the encoded text covers the fields written to disk in one go, and the next check
  // covers what a save would send after the trip through the file.
  EXPECT_EQ(RunJournal::Encode(runs[0]), RunJournal::Encode(want));
  EXPECT_EQ(SaveParameters(runs[0]).GetEnumerator(), SaveParameters(want).GetEnumerator());

  // Both calls end the waiting of a run, but differently: Remove deletes the entry, while SetAside
  // moves it into the refused folder together with the reason.
  ASSERT_TRUE(journal.Remove(runs[0]));
  ASSERT_TRUE(journal.SetAside(runs[1], "没有该课本的使用权限"));
  runs = journal.Pending("http://h/grammar/", 42);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].RunId, "aaaa");
  EXPECT_EQ(journal.Pending("http://h/grammar/", 43).size(), 1u);
  // The refused entry lies below the journal folder, and the Pending call above no longer returned
  // it, so it is not sent again.
  auto aside = files.Read("journal/refused/bbbb.json");
  ASSERT_TRUE(aside);
  EXPECT_NE(aside->find("没有该课本的使用权限"), std::string::npos);
  EXPECT_FALSE(files.Exists("journal/bbbb.json"));
  EXPECT_FALSE(files.Exists("journal/cccc.json"));
}

TEST_F(CoreTest, DamagedJournalEntriesAreSkippedLoggedAndKept) {
  RunJournal journal(files);
  ASSERT_TRUE(journal.Write(SomeRun("good", 1)));
  // Each text starts from a valid entry and breaks one thing, so a skip can be put down to that
  // fault.
  std::string whole = RunJournal::Encode(SomeRun("cut", 1));
  std::string wrongType = RunJournal::Encode(SomeRun("typed", 1));
  // The 11 is the length of "box_id": 4 with its quotes and one space. It relies on the spacing
  // Encode writes: if the text were not found, replace would throw.
  wrongType.replace(wrongType.find("\"box_id\": 4"), 11, "\"box_id\": \"4\"");
  std::string badId = RunJournal::Encode(SomeRun("x", 1));
  // The id names the entry's file, as in journal/aaaa.json, so an id with ../ would lead out of
  // the folder.
  badId.replace(badId.find("\"x\""), 3, "\"../x\"");
  struct Case { const char* file; std::string text; };
  // Besides broken text, the rows hold an entry whose id does not fit its file name and one with
  // another format number.
  const Case cases[] = {
      {"journal/garbage.json", "\x01\x02 not json"},
      {"journal/cut.json", whole.substr(0, whole.size() / 2)},
      {"journal/typed.json", wrongType},
      {"journal/array.json", "[1,2,3]"},
      {"journal/empty.json", ""},
      {"journal/x.json", badId},
      {"journal/renamed.json", RunJournal::Encode(SomeRun("other", 1))},
      {"journal/future.json", "{\"format\": 2}"},
  };
  for (const auto& c : cases) ASSERT_TRUE(files.WriteAtomic(c.file, c.text)) << c.file;
  // The name does not end in .json, so this is no entry. It is ignored silently, as the last check
  // confirms.
  ASSERT_TRUE(files.WriteAtomic("journal/good.json.part123", "half"));  // a write cut short

  auto runs = journal.Pending("http://h/grammar/", 42);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].RunId, "good");
  for (const auto& c : cases) {
    EXPECT_TRUE(files.Exists(c.file)) << c.file;
    // The first 8 characters are the folder, "journal/".
    std::string name = std::string(c.file).substr(8);
    EXPECT_TRUE(log.Contains("journal: skipped the damaged entry " + files.Resolve(c.file)))
        << name;
  }
  EXPECT_FALSE(log.Contains("good.json.part"));
}

TEST_F(CoreTest, SaveOfARunSendsTheRecordThenItsIdAndStart) {
  Global::Server = "http://h/grammar/";
  Global::User::UserId = 42;
  Global::User::PassWord = "digest";
  StudyRun run = SomeRun("0123abcd", 1);
  ASSERT_TRUE(PostRunSave(run));
  // Without an id the same run goes out as the bare record, with no start values.
  StudyRun old = run;
  old.RunId.clear();
  ASSERT_TRUE(PostRunSave(old));
  ASSERT_EQ(http.Requests().size(), 2u);
  // FormFields keeps its order, so the comparison fixes the sequence of the fields as well as
  // their values.
  const platform::FormFields record{
      {"act", "save"},        {"id", "42"},          {"pwd", "digest"},
      {"book_id", "10001"},   {"lesson_id", "1000103"}, {"box_id", "4"},
      {"study_loop", "0"},    {"question_status", "1,1,0,0;"}, {"right", "12"},
      {"wrong", "2"},         {"overtime", "0"},     {"valid_sec", "95"},
      {"wrong_today", "0"},   {"right_today", "12"}, {"click_today", "14"},
      {"outtime_today", "0"}};
  platform::FormFields withId = record;
  // The id and start values are appended after the record and leave its sixteen fields untouched.
  // Start values that SomeRun does not set go out as 0 and are not left out.
  withId.insert(withId.end(), {{"run_id", "0123abcd"}, {"from_box", "3"}, {"from_loop", "0"},
                               {"from_time", "2024-05-01 08:00:00"}, {"from_right", "0"},
                               {"from_wrong", "0"}, {"from_overtime", "0"},
                               {"from_status", "1,0,0,0;"}});
  EXPECT_EQ(http.Requests()[0].fields, withId);
  EXPECT_EQ(http.Requests()[1].fields, record);
  EXPECT_FALSE(log.Contains("digest"));
}

TEST(RunStart, TheRunKnowsItsStartAndTheLessonCanGoBackToIt) {
  LessonInfo lesson;
  lesson.BookId = 10001;
  lesson.LessonId = 7;
  lesson.BoxId = 6;
  lesson.StudyLoop = 1;
  lesson.Right = 5;
  lesson.StudyTime = *core::DateTime::Parse("2024-05-01 08:00:00");
  lesson.QuestionList = {TinyQuestionInfo(1), TinyQuestionInfo(2)};
  lesson.QuestionList[1].Wrong = 2;
  // The start must be taken before the lesson changes, and must hold its own copy of the counters,
  // or the edits below would alter it too.
  LessonStart start = LessonStart::Of(lesson);
  lesson.BoxId = 3;
  lesson.StudyLoop = 2;
  lesson.Right = 7;
  lesson.QuestionList[0].Right = 2;
  // The current values come from the lesson and the From values from the start. Each call makes a
  // new id, even for the same lesson and start, so two runs are never taken for one.
  StudyRun run = StudyRun::Of(lesson, &start);
  EXPECT_EQ(run.RunId.size(), 32u);
  EXPECT_NE(run.RunId, StudyRun::Of(lesson, &start).RunId);
  EXPECT_GT(run.Created, 0);
  EXPECT_EQ(run.BoxId, 3);
  EXPECT_EQ(run.StudyLoop, 2);
  EXPECT_EQ(run.FromBox, 6);
  EXPECT_EQ(run.FromLoop, 1);
  EXPECT_EQ(run.FromRight, 5);
  EXPECT_EQ(run.FromTime, "2024-05-01 08:00:00");
  // Groups are id, right, wrong, overtime: question 1 had no right answer at the start and has 2
  // now, while question 2 had its 2 wrong answers all along.
  EXPECT_EQ(run.FromStatus, "1,0,0,0;2,0,2,0;");
  EXPECT_EQ(run.QuestionStatus, "1,2,0,0;2,0,2,0;");
  // Going back restores the counters and does not clear them: question 1 returns from 2 to 0, but
  // question 2 keeps the 2 misses it had before the run.
  start.RestoreTo(lesson);
  EXPECT_EQ(lesson.BoxId, 6);
  EXPECT_EQ(lesson.StudyLoop, 1);
  EXPECT_EQ(lesson.Right, 5);
  EXPECT_EQ(lesson.QuestionList[0].Right, 0);
  EXPECT_EQ(lesson.QuestionList[1].Wrong, 2);

  LessonInfo fresh;
  // A run without a start gets no id, and so is saved as the bare record.
  EXPECT_EQ(StudyRun::Of(fresh, nullptr).RunId, "");
  LessonStart never = LessonStart::Of(fresh);
  // A lesson never studied has no start time, and the text for it is empty, not a date of zeros.
  EXPECT_EQ(StudyRun::Of(fresh, &never).FromTime, "");
}

TEST_F(CoreTest, SaveAnswersTable) {
  using O = SaveAnswer::Outcome;
  struct Case { const char* name; Reply reply; O outcome; const char* why; bool keptBox; };
  // With error 0, a save_status of 0 or 1 counts as saved and 2 does not. Of the error codes here
  // just -2 is Refused; -1 and -4 are Failed, like a lost connection. The reason is the server's
  // own info where it sends one, else a text with the code.
  const Case cases[] = {
      {"no connection", {"", true}, O::Failed, "无法连接服务器", false},
      {"empty", {"  \n"}, O::Failed, "服务器没有回应", false},
      {"not JSON", {"<html>502</html>"}, O::Failed, "服务器拒绝保存", false},
      {"saved", {R"({"error":0,"save_status":1,"stat_total":{"complete_lesson":3}})"}, O::Saved, "", false},
      {"saved, box kept", {R"({"error":0,"save_status":0,"box_kept":1})"}, O::Saved, "", true},
      {"saved by an older server", {R"({"error":0,"save_status":0})"}, O::Saved, "", false},
      {"status 2", {R"({"error":0,"save_status":2})"}, O::Failed, "服务器拒绝保存", false},
      {"no right", {R"({"error":-2,"info":"没有该课本的使用权限"})"}, O::Refused, "没有该课本的使用权限", false},
      {"bad record", {R"({"error":-2})"}, O::Refused, "服务器拒绝保存，错误 -2", false},
      {"server fault", {R"({"error":-1,"info":"数据库连接失败"})"}, O::Failed, "数据库连接失败", false},
      {"wrong password", {R"({"error":-4})"}, O::Failed, "服务器拒绝保存，错误 -4", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http.Clear();
    headless::FakeHttp::Reply r;
    r.body = c.reply.body;
    r.fail = c.reply.fail;
    http.Route("userstudy.php", r);
    auto req = http.PostForm("http://h/grammar/userstudy.php", {});
    http.Poll();
    // The answer is judged on a finished request, so the test stops here if the poll did not
    // complete it.
    ASSERT_TRUE(req->IsDone());
    SaveAnswer a = JudgeSaveAnswer(*req);
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.why, c.why);
    EXPECT_EQ(a.keptBox, c.keptBox);
  }
}

TEST(LateSave, NoticeTexts) {
  // The arguments are the runs saved late, the runs refused, the reason for refusal and the runs
  // still waiting. A count of 0 leaves its line out, and the lines are joined by a newline.
  EXPECT_EQ(LateSaveNotice(0, 0, "", 0), "");
  EXPECT_EQ(LateSaveNotice(2, 0, "", 0), "之前未保存的2次学习已补存");
  EXPECT_EQ(LateSaveNotice(1, 1, "没有该课本的使用权限", 0),
            "之前未保存的1次学习已补存\n1次学习无法保存（没有该课本的使用权限）");
  EXPECT_EQ(LateSaveNotice(0, 0, "", 3), "3次学习暂未保存，下次登录时再试");
}
