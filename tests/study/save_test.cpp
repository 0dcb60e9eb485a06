// Saving a finished run, its failures, the error report and leaving the screen.
#include "StudyFixture.h"

#include <sys/stat.h>

#include "core/RunJournal.h"

using studytest::kLoadReply;
using studytest::SaveReply;
using studytest::StudyTest;

namespace {

// Saving and loading go to the same address and differ in the act field, so requests are picked by
// it. The result holds copies, which lets a test compare them after the recorded requests were
// cleared.
std::vector<headless::FakeHttp::Recorded> Acts(const headless::FakeHttp& http, const std::string& act) {
  std::vector<headless::FakeHttp::Recorded> out;
  for (auto& r : http.RequestsTo("userstudy.php"))
    if (r.Field("act") == act) out.push_back(r);
  return out;
}

}  // namespace

// Boxes below 3 go straight to 3, and 3 to 5 move up by one. Box 6 returns to 3 and adds a loop,
// while 7 and -1 stay as they are. The loop starts at 2, so an added one shows as 3.
TEST(StudyBoxStep, Table) {
  struct Case { int before, after, loopAdded; };
  for (Case c : {Case{0, 3, 0}, Case{1, 3, 0}, Case{2, 3, 0}, Case{3, 4, 0}, Case{4, 5, 0},
                 Case{5, 6, 0}, Case{6, 3, 1}, Case{7, 7, 0}, Case{-1, -1, 0}}) {
    LessonInfo l;
    l.BoxId = c.before;
    l.StudyLoop = 2;
    Study::StepBox(l);
    EXPECT_EQ(l.BoxId, c.after) << c.before;
    EXPECT_EQ(l.StudyLoop, 2 + c.loopAdded) << c.before;
  }
}

// Five of the ten questions fail once and come back, which makes 10 + 5 = 15 showings. The clock
// is set by hand at the start and the end, so the seconds sent with the save are known.
TEST_F(StudyTest, SaveOfTenRightThreeWrongTwoTimeouts) {
  LessonInfo* lesson = ChoiceLesson(10);
  app.http.Route("userstudy.php", SaveReply());
  app.http.Route("userstudy.php", kLoadReply);
  app.Load("Study");
  // One long frame takes the clock to 12.7 before the start is confirmed; the time spent on the
  // prompt must not count as study time.
  app.Frame(12.7 - Now());
  ASSERT_TRUE(app.Click("bTipOk"));
  int answers = 0;
  while (true) {
    // The first three showings are answered wrong and the next two run into the 30 second limit.
    // From then on the answers are right.
    if (answers < 3)
      AnswerWrongChoice();
    else if (answers < 5)
      app.Step(30.05, 0.05);
    else
      AnswerRight();
    ++answers;
    app.Step(1.0);
    ASSERT_TRUE(app.Shown("bNext"));
    // The queue moved on with the answer, so the end is known before Next is clicked. Leaving here
    // keeps that last click back until the clock has been set.
    if (!WordSort::GetCurrent()) break;
    ASSERT_TRUE(app.Click("bNext"));
  }
  ASSERT_EQ(answers, 15);
  // A later clock would make the step below negative.
  ASSERT_LT(Now(), 100.2);
  app.Frame(100.2 - Now());
  ASSERT_TRUE(app.Click("bNext"));
  EXPECT_TRUE(app.Shown("pResult"));
  EXPECT_EQ(app.Text("tResult"),
            "当前课本所有题目学习完毕!\n总计10道题目\n您做完这一课总共做了15遍\n");
  // The button home waits for the server's answer, and no frame has run since the save was posted.
  EXPECT_FALSE(app.Shown("bResult"));

  auto saves = Acts(app.http, "save");
  ASSERT_EQ(saves.size(), 1u);
  const auto& save = saves[0];
  EXPECT_EQ(save.Field("id"), "7");
  EXPECT_EQ(save.Field("pwd"), "digest");
  EXPECT_EQ(save.Field("book_id"), "10001");
  EXPECT_EQ(save.Field("lesson_id"), "1000100");
  EXPECT_EQ(save.Field("box_id"), "3");
  EXPECT_EQ(save.Field("study_loop"), "0");
  EXPECT_EQ(save.Field("right"), "10");
  EXPECT_EQ(save.Field("wrong"), "3");
  EXPECT_EQ(save.Field("overtime"), "2");
  EXPECT_EQ(save.Field("right_today"), "10");
  EXPECT_EQ(save.Field("wrong_today"), "3");
  EXPECT_EQ(save.Field("outtime_today"), "2");
  // Right and wrong answers are clicks and time-outs are not: 10 + 3 = 13.
  EXPECT_EQ(save.Field("click_today"), "13");
  // From 12.7 to 100.2 are 87.5 seconds, sent as whole seconds with the fraction cut off.
  EXPECT_EQ(save.Field("valid_sec"), "87");
  std::string status;
  // Rebuilt from the lesson in memory after the run: id, right, wrong and time-outs of each
  // question, in the order of the lesson and not in that of the queue.
  for (auto& q : lesson->QuestionList)
    status += std::to_string(q.QuestionId) + "," + std::to_string(q.Right) + "," +
              std::to_string(q.Wrong) + "," + std::to_string(q.Overtime) + ";";
  EXPECT_EQ(save.Field("question_status"), status);

  app.Step(0.5);
  EXPECT_TRUE(app.Shown("bResult"));
  // A run of one lesson with ten questions could not add up to these totals; they are taken over
  // from the server's reply.
  EXPECT_EQ(Global::User::CompleteLesson, 5);
  EXPECT_EQ(Global::User::CompleteQuestion, 41);
  EXPECT_EQ(Global::User::OuttimeTimesTotal, 10);
  // Once saved, the day counters start again at zero, or the next save would send the same answers
  // a second time.
  for (int v : {Global::User::ValidSecToday, Global::User::RightClickToday,
                Global::User::WrongClickToday, Global::User::OuttimeTimesToday,
                Global::User::ClickTimesToday})
    EXPECT_EQ(v, 0);
  // The record is reloaded once after the save, and this request calls the book "book" where the
  // save says "book_id".
  auto loads = Acts(app.http, "load");
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].Field("book"), "10001");
  ASSERT_TRUE(app.Click("bResult"));
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
}

// Finishing the run moves the box, whatever the answers were: 4 becomes 5 here. The fourth wrong
// answer to the single question ends the run instead of bringing it back again.
TEST_F(StudyTest, BoxMovesOnEvenWhenEveryAnswerWasWrong) {
  LessonInfo* lesson = ChoiceLesson(1, 4);
  app.http.Route("userstudy.php", SaveReply());
  app.http.Route("userstudy.php", kLoadReply);
  LoadAndStart();
  for (int i = 0; i < 4; ++i) {
    AnswerWrongChoice();
    Next();
  }
  EXPECT_TRUE(app.Shown("pResult"));
  EXPECT_EQ(app.Text("tResult"), "当前课本所有题目学习完毕!\n总计1道题目\n您做完这一课总共做了4遍\n");
  auto saves = Acts(app.http, "save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].Field("box_id"), "5");
  EXPECT_EQ(saves[0].Field("wrong"), "4");
  EXPECT_EQ(lesson->BoxId, 5);
}

// A failed save leaves the finished run in memory, and the retry must send that same record. Box 6
// is chosen because a second step would show: the first gives box 3 and loop 1, another would give
// box 4.
TEST_F(StudyTest, FailedSaveKeepsTheRunAndRetriesTheSameRecord) {
  struct Case { const char* name; headless::FakeHttp::Reply reply; const char* shows; };
  headless::FakeHttp::Reply down;
  down.fail = true;
  headless::FakeHttp::Reply unstarted;
  // Here the request does not even start, which is a different failure from one that breaks off on
  // its way, but the student reads the same message.
  unstarted.startError = "couldn't resolve host";
  headless::FakeHttp::Reply empty;
  headless::FakeHttp::Reply refused;
  refused.body = R"({"error":3,"info":"登录信息已失效"})";
  headless::FakeHttp::Reply badStatus;
  // The reply is well formed and reports no error, yet its save status is 2 and not 1, and that
  // counts as refused.
  badStatus.body = SaveReply(0, 2);
  for (const Case& c : {Case{"down", down, "无法连接服务器"}, Case{"unstarted", unstarted, "无法连接服务器"},
                        Case{"empty", empty, "服务器没有回应"}, Case{"refused", refused, "登录信息已失效"},
                        Case{"status 2", badStatus, "服务器拒绝保存"}}) {
    SCOPED_TRACE(c.name);
    Global::QuestionList.clear();
    Global::LessonList.clear();
    // The previous pass ended with a good save that set this to 5, while the check after the
    // failure expects 0.
    Global::User::CompleteLesson = 0;
    app.http.Clear();
    app.http.Route("userstudy.php", c.reply);
    LessonInfo* lesson = ChoiceLesson(2, 6);
    LoadAndStart();
    AnswerRight();
    Next();
    AnswerRight();
    Next();
    app.Step(0.5);
    EXPECT_TRUE(app.Shown("pResult"));
    EXPECT_FALSE(app.Shown("bResult"));
    EXPECT_TRUE(app.Shown("bSaveRetry"));
    EXPECT_TRUE(app.Shown("bSaveBack"));
    EXPECT_NE(app.Text("tSaveStatus").find("学习进度没有保存"), std::string::npos);
    EXPECT_NE(app.Text("tSaveStatus").find(c.shows), std::string::npos) << app.Text("tSaveStatus");
    // Nothing of the run is dropped: no reload over it, day counters and totals kept.
    EXPECT_TRUE(Acts(app.http, "load").empty());
    EXPECT_EQ(Global::User::RightClickToday, 2);
    EXPECT_EQ(Global::User::CompleteLesson, 0);
    EXPECT_EQ(lesson->Right, 2);
    // The box and loop are stepped in memory before the server has agreed, so the retry must not
    // step them again.
    EXPECT_EQ(lesson->BoxId, 3);
    EXPECT_EQ(lesson->StudyLoop, 1);
    auto first = Acts(app.http, "save");

    app.http.Clear();
    app.http.Route("userstudy.php", SaveReply());
    app.http.Route("userstudy.php", kLoadReply);
    app.Step(3);  // time passing on the summary changes nothing of the record
    ASSERT_TRUE(app.Click("bSaveRetry"));
    app.Step(0.5);
    auto again = Acts(app.http, "save");
    ASSERT_EQ(again.size(), 1u);
    // A request that could not start may have left no record to compare with.
    if (!first.empty()) {
      // Compares the whole set of fields, the study seconds among them, although three more
      // seconds have passed on the summary.
      EXPECT_EQ(again[0].fields, first[0].fields);
    }
    EXPECT_EQ(again[0].Field("box_id"), "3");
    EXPECT_EQ(again[0].Field("study_loop"), "1");
    EXPECT_EQ(again[0].Field("right_today"), "2");
    EXPECT_TRUE(app.Shown("bResult"));
    EXPECT_FALSE(app.Shown("bSaveRetry"));
    EXPECT_EQ(Global::User::CompleteLesson, 5);
    EXPECT_EQ(Global::User::RightClickToday, 0);
  }
}

// Going back undoes the step of the box, 3 to 6 and loop 1 to 0, whether or not the journal has
// the run. The answers are taken back just when the journal holds them.
TEST_F(StudyTest, BackAfterFailedSaveLeavesTheLessonWhereTheServerHasIt) {
  // Kept in the journal, the run goes with the next sign-in and nothing of it stays in memory
  // for another save to send again; not kept, its answers go with the next save, as those of a
  // run left early do.
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    Global::QuestionList.clear();
    Global::LessonList.clear();
    app.files.failPrivateWrites = !kept;
    LessonInfo* lesson = ChoiceLesson(1, 6);
    // Starting from 4 tells the cases apart: taken back gives 4 and kept gives 5, while a counter
    // merely set to zero would fit neither.
    lesson->Right = 4;
    lesson->QuestionList[0].Right = 4;
    headless::FakeHttp::Reply down;
    down.fail = true;
    app.http.Clear();
    app.http.Route("userstudy.php", down);
    LoadAndStart();
    AnswerRight();
    Next();
    app.Step(0.5);
    // The message has to tell the student which of the two happened: the run is stored on this
    // device, or it is not and the network needs a look.
    EXPECT_NE(app.Text("tSaveStatus").find(kept ? "已存在本机" : "请检查网络后重试"), std::string::npos)
        << app.Text("tSaveStatus");
    ASSERT_TRUE(app.Click("bSaveBack"));
    app.Frame();
    EXPECT_EQ(app.Scene().Name(), "Main");
    EXPECT_EQ(lesson->BoxId, 6);
    EXPECT_EQ(lesson->StudyLoop, 0);
    EXPECT_EQ(Global::User::RightClickToday, kept ? 0 : 1);
    EXPECT_EQ(lesson->Right, kept ? 4 : 5);
    EXPECT_EQ(lesson->QuestionList[0].Right, kept ? 4 : 5);
    EXPECT_EQ(app.files.List(RunJournal::FOLDER).size(), kept ? 1u : 0u);
    // Both passes use the same folder, and the second one expects it to be empty.
    for (const auto& name : app.files.List(RunJournal::FOLDER))
      app.files.Remove(std::string(RunJournal::FOLDER) + "/" + name);
  }
}

// The journal entry is written before the save is posted and removed after the server has applied
// it, so a run cut off in between can still be found on the device.
TEST_F(StudyTest, TheRunIsKeptOnTheDeviceUntilTheServerAppliedIt) {
  LessonInfo* lesson = ChoiceLesson(2, 4);
  // The start values differ from zero and from the result, so the fields sent as the start can't
  // be mistaken for those of the finished run.
  lesson->StudyTime = *core::DateTime::Parse("2024-05-01 08:00:00");
  lesson->Wrong = 3;
  headless::FakeHttp::Reply slow;
  slow.body = SaveReply();
  // Holds the reply back for 30 frames, which leaves time to look at the disk while the save is
  // under way.
  slow.delayFrames = 30;
  app.http.Route("userstudy.php", slow);
  app.http.Route("userstudy.php", kLoadReply);
  LoadAndStart();
  AnswerRight();
  Next();
  AnswerRight();
  Next();

  // Posted, not yet answered: the entry is on the disk, owner-only, and names the run.
  auto saves = Acts(app.http, "save");
  ASSERT_EQ(saves.size(), 1u);
  auto entries = app.files.List(RunJournal::FOLDER);
  ASSERT_EQ(entries.size(), 1u);
  const std::string runId = saves[0].Field("run_id");
  EXPECT_EQ(runId.size(), 32u);
  // The file is named after the run id that goes with the save, and that ties the entry to its
  // request.
  EXPECT_EQ(entries[0], runId + ".json");
  struct stat st{};
  ASSERT_EQ(::stat(app.files.Resolve(std::string(RunJournal::FOLDER) + "/" + entries[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(app.files.Resolve(RunJournal::FOLDER).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second journal object over the same files finds the run for this server and user, so the
  // entry does not depend on what the screen holds in memory.
  auto kept = RunJournal(app.files).Pending(Global::Server, 7);
  ASSERT_EQ(kept.size(), 1u);
  // The entry holds the finished state, box 4 already stepped to 5, and the day's two right
  // answers.
  EXPECT_EQ(kept[0].BoxId, 5);
  EXPECT_EQ(kept[0].RightToday, 2);
  // The start the server steps the box from travels with the save.
  EXPECT_EQ(saves[0].Field("from_box"), "4");
  EXPECT_EQ(saves[0].Field("from_loop"), "0");
  EXPECT_EQ(saves[0].Field("from_time"), "2024-05-01 08:00:00");
  EXPECT_EQ(saves[0].Field("from_wrong"), "3");
  // The start was copied before the first answer, so its counts are still zero while
  // question_status below has one right answer for each question.
  EXPECT_EQ(saves[0].Field("from_status"), "1001,0,0,0;1002,0,0,0;");
  EXPECT_EQ(saves[0].Field("question_status"), "1001,1,0,0;1002,1,0,0;");

  app.Step(1.0);
  EXPECT_TRUE(app.Shown("bResult"));
  EXPECT_TRUE(app.files.List(RunJournal::FOLDER).empty());
}

// The order matters: if the save went out first and the app ended before the write, there would be
// no entry to send the run again from.
TEST_F(StudyTest, TheSaveIsPostedOnlyOnceTheRunIsOnTheDisk) {
  // A slow disk: the journal's write is held until released, the frames go on meanwhile.
  ChoiceLesson(1);
  headless::FakeHttp::Reply slow;
  slow.body = SaveReply();
  slow.delayFrames = 30;
  app.http.Route("userstudy.php", slow);
  app.http.Route("userstudy.php", kLoadReply);
  app.files.holdWrites = true;
  LoadAndStart();
  AnswerRight();
  Next();
  // A whole second of frames with the write held back: the screen keeps running, and neither a
  // request nor an entry may appear.
  app.Step(1.0);
  EXPECT_TRUE(Acts(app.http, "save").empty());
  EXPECT_EQ(app.files.HeldWrites(), 1u);
  EXPECT_TRUE(app.files.List(RunJournal::FOLDER).empty());

  app.files.ReleaseWrites();
  // The write is finished by now, but it takes a frame for the screen to go on and post the save.
  app.Frame();
  auto saves = Acts(app.http, "save");
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(app.files.List(RunJournal::FOLDER), (std::vector<std::string>{saves[0].Field("run_id") + ".json"}));
  // Applied: the entry's removal goes the same way.
  app.Step(1.0);
  EXPECT_TRUE(app.Shown("bResult"));
  // The button home is shown while the removal is still held, so the student does not wait for the
  // disk here.
  EXPECT_EQ(app.files.HeldWrites(), 1u);
  app.files.ReleaseWrites();
  EXPECT_TRUE(app.files.List(RunJournal::FOLDER).empty());
}

// The routes answer in the order they were added: the first post fails and the retry is refused.
// Both carry one run id, which lets the server recognise them as the same run.
TEST_F(StudyTest, ARetryPostsTheSameRunAndARefusalForGoodIsSetAside) {
  ChoiceLesson(1);
  headless::FakeHttp::Reply down;
  down.fail = true;
  app.http.Route("userstudy.php", down);
  // The error -2 is final, unlike the error 3 for a lost sign-in, after which another try is
  // offered.
  app.http.Route("userstudy.php", R"({"error":-2,"info":"没有该课本的使用权限"})");
  LoadAndStart();
  AnswerRight();
  Next();
  app.Step(0.5);
  ASSERT_TRUE(app.Shown("bSaveRetry"));
  ASSERT_TRUE(app.Click("bSaveRetry"));
  app.Step(0.5);
  auto saves = Acts(app.http, "save");
  ASSERT_EQ(saves.size(), 2u);
  EXPECT_EQ(saves[0].Field("run_id"), saves[1].Field("run_id"));
  EXPECT_NE(app.Text("tSaveStatus").find("学习进度无法保存（没有该课本的使用权限）"), std::string::npos)
      << app.Text("tSaveStatus");
  // Sending it again could not help, so the way back is the one button left.
  EXPECT_FALSE(app.Shown("bSaveRetry"));
  EXPECT_TRUE(app.Shown("bSaveBack"));
  EXPECT_TRUE(app.files.List(RunJournal::FOLDER).empty());
  // The entry changes folders instead of being deleted. It is no longer among the runs waiting to
  // be sent, but the answers and the server's reason can still be read.
  auto aside = app.files.List(RunJournal::REFUSED_FOLDER);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0], saves[0].Field("run_id") + ".json");
  auto text = app.files.Read(std::string(RunJournal::REFUSED_FOLDER) + "/" + aside[0]);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("没有该课本的使用权限"), std::string::npos);
}

// The journal is a second line and not a condition: when the write fails, the save is still posted
// with its run id, and the log notes that no copy was kept.
TEST_F(StudyTest, AJournalThatCannotBeWrittenStillSaves) {
  ChoiceLesson(1);
  app.files.failPrivateWrites = true;
  app.http.Route("userstudy.php", SaveReply());
  app.http.Route("userstudy.php", kLoadReply);
  LoadAndStart();
  AnswerRight();
  Next();
  app.Step(0.5);
  EXPECT_TRUE(app.Shown("bResult"));
  EXPECT_FALSE(Acts(app.http, "save")[0].Field("run_id").empty());
  EXPECT_TRUE(app.log.Contains("could not be kept on this device"));
}

// Once the save has succeeded, a failure of the reload must not lead back to saving. The totals
// are already taken over and the day counters cleared, so the retry button now stands for the load
// alone.
TEST_F(StudyTest, FailedReloadOffersRetryOfTheReloadAlone) {
  ChoiceLesson(1);
  headless::FakeHttp::Reply down;
  down.fail = true;
  app.http.Route("userstudy.php", SaveReply());
  app.http.Route("userstudy.php", down);
  LoadAndStart();
  AnswerRight();
  Next();
  app.Step(0.5);
  EXPECT_FALSE(app.Shown("bResult"));
  EXPECT_TRUE(app.Shown("bSaveRetry"));
  EXPECT_NE(app.Text("tSaveStatus").find("学习进度已保存"), std::string::npos);
  EXPECT_EQ(Global::User::CompleteLesson, 5);
  EXPECT_EQ(Global::User::RightClickToday, 0);

  app.http.Clear();
  // A reply that reports an error is as much a failed reload as no reply, and the retry stays on
  // offer.
  app.http.Route("userstudy.php", R"({"error":1})");  // LoadBookRecord says -1
  ASSERT_TRUE(app.Click("bSaveRetry"));
  app.Step(0.5);
  EXPECT_FALSE(app.Shown("bResult"));
  EXPECT_TRUE(app.Shown("bSaveRetry"));

  app.http.Clear();
  app.http.Route("userstudy.php", kLoadReply);
  ASSERT_TRUE(app.Click("bSaveRetry"));
  app.Step(0.5);
  // The requests were cleared before this last retry, so what is left is one load and no second
  // save of the run.
  EXPECT_TRUE(Acts(app.http, "save").empty());
  EXPECT_EQ(Acts(app.http, "load").size(), 1u);
  EXPECT_TRUE(app.Shown("bResult"));
}

// The report has to name the question on the screen. The dialog refuses a blank description, hides
// its button while sending, and keeps the text when no answer comes.
TEST_F(StudyTest, ErrorReportContent) {
  AddQuestion(4021, 2, "He ____ a book.", {"read", "reads", "reading", "to read"});
  AddQuestion(4022, 2, "She ____ tea.", {"like", "likes", "liking", "to like"});
  AddLesson(1000107, {4021, 4022});
  app.http.Route("userconfig.php", R"({"error":0})");
  LoadAndStart();
  // Answer until 4021 is the question just answered.
  while (WordSort::GetCurrent()->QuestionId != 4021) {
    AnswerRight();
    Next();
  }
  EXPECT_NE(app.Text("tErrorInfo").find("题目编号 #4021"), std::string::npos);
  EXPECT_NE(app.Text("tErrorInfo").find("《初中语法》"), std::string::npos);
  // The answer moves the queue on, so the current question is no longer 4021 although it is still
  // shown. The report below must name 4021 all the same.
  AnswerRight();

  ASSERT_TRUE(app.Click("bError"));
  EXPECT_TRUE(app.Shown("pError"));
  EXPECT_FALSE(app.Shown("tErrorPost"));
  // Spaces alone count as no description, so nothing is posted and both buttons stay.
  app.Type("iErrorInfo", "   ");
  ASSERT_TRUE(app.Click("bErrorOk"));
  EXPECT_EQ(app.Text("tErrorPost"), "请输入问题描述");
  EXPECT_TRUE(app.Shown("tErrorPost"));
  EXPECT_TRUE(app.Shown("bErrorOk"));
  EXPECT_TRUE(app.Shown("bErrorCancel"));
  EXPECT_TRUE(app.http.RequestsTo("userconfig.php").empty());

  // The ampersand would end the form field early if it were sent as it is; the content is
  // therefore compared in its escaped form.
  app.Get<ui::InputField>("iErrorInfo")->SetText("选项 B & C 都对");
  ASSERT_TRUE(app.Click("bErrorOk"));
  // Hidden while the post is under way, which keeps a second click from sending the same report
  // twice.
  EXPECT_FALSE(app.Shown("bErrorOk"));
  auto posts = app.http.RequestsTo("userconfig.php");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Field("act"), "error");
  EXPECT_EQ(posts[0].Field("id"), "7");
  EXPECT_EQ(posts[0].Field("pwd"), "digest");
  const std::string content =
      " 《初中语法》 #7 一般现在时 - BookId 10001 LessonId 1000107 QuestionId 4021 +++选项 B & C "
      "都对+++ Version 1.0.12 android";
  EXPECT_EQ(posts[0].Field("content"), platform::UrlEscape(content));
  EXPECT_EQ(posts[0].fields.back().first, "content");
  app.Step(0.2);
  EXPECT_FALSE(app.Shown("pError"));

  // Without an answer the dialog stays with the description, to be sent again.
  ASSERT_TRUE(app.Click("bError"));
  app.Get<ui::InputField>("iErrorInfo")->SetText("第二个问题");
  app.http.Clear();
  headless::FakeHttp::Reply down;
  down.fail = true;
  app.http.Route("userconfig.php", down);
  ASSERT_TRUE(app.Click("bErrorOk"));
  app.Step(0.2);
  EXPECT_TRUE(app.Shown("pError"));
  EXPECT_EQ(app.Text("tErrorPost"), "提交失败，请检查网络后重试");
  EXPECT_TRUE(app.Shown("bErrorOk"));
  EXPECT_EQ(app.Get<ui::InputField>("iErrorInfo")->text(), "第二个问题");
  app.http.Clear();
  // Even a reply with an error closes the dialog: the server has answered. Just the missing answer
  // above keeps it open.
  app.http.Route("userconfig.php", R"({"error":1,"info":"x"})");
  ASSERT_TRUE(app.Click("bErrorOk"));
  app.Step(0.2);
  EXPECT_FALSE(app.Shown("pError"));

  // Reopening clears the description.
  ASSERT_TRUE(app.Click("bError"));
  EXPECT_EQ(app.Get<ui::InputField>("iErrorInfo")->text(), "");
  ASSERT_TRUE(app.Click("bErrorCancel"));
  EXPECT_FALSE(app.Shown("pError"));
}

// The word typed is the right answer, so a single letter reaching the blanks would change the
// content, and the whole word would end the question.
TEST_F(StudyTest, TypingAReportDoesNotFillTheBlanks) {
  AddQuestion(1, 0, "I [can] swim.");
  AddLesson(100, {1});
  LoadAndStart();
  std::string before = S().FillContent();
  ASSERT_TRUE(app.Click("bError"));
  app.Type("iErrorInfo", "can");
  // Sent as hardware keys too, since these reach the blanks when no dialog is open.
  app.TypeKeys("can");
  EXPECT_EQ(S().FillContent(), before);
  EXPECT_EQ(S().GetStudyStatus(), Study::STUDY_STATUS_BLANK);
}

TEST_F(StudyTest, QuitDialog) {
  ChoiceLesson(2);
  LoadAndStart();
  EXPECT_FALSE(app.Shown("bQuit"));  // only once the question is answered
  AnswerRight();
  ASSERT_TRUE(app.Click("bQuit"));
  EXPECT_TRUE(app.Shown("pQuit"));
  ASSERT_TRUE(app.Click("bQuitNo"));
  EXPECT_FALSE(app.Shown("pQuit"));
  // "No" also toggles the knowledge panel.
  EXPECT_TRUE(app.Shown("pInfo"));
  // The panel's state is kept as a number as well, and it has to agree with what is shown.
  EXPECT_EQ(S().GetShowInfo(), 1);
  ASSERT_TRUE(app.Click("bQuit"));
  ASSERT_TRUE(app.Click("bQuitYes"));
  app.Frame();
  EXPECT_EQ(app.Scene().Name(), "Main");
  // One answer was given, but a run left before its end posts nothing.
  EXPECT_TRUE(app.http.RequestsTo("userstudy.php").empty());
}
