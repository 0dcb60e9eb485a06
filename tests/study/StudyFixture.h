/*
 * Sets up what a study test needs: a temporary copy of the assets, a registry of three behaviours,
 * and a fixture that owns the app and fills the global state. A test adds questions first, then a
 * lesson that refers to them by id, and then loads the scene. From there the helpers act through
 * on-screen buttons, reading the current question from WordSort and the text to type from the
 * Study controller.
 */
#pragma once
// A headless study screen over a small lesson, with fake services and the frame clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "engine/Scene.h"
#include "study/Study.h"
#include "study/WordSort.h"
#include "text/LineFeedFixed.h"
#include "video/avpControl.h"

namespace studytest {

// The app's assets, copied once per test binary, with a bare home scene to return to and a
// plain knowledge item, so these tests need no other screen's controller.
inline const std::string& TestAssets() {
  // The lambda runs on the first call only, and later calls return the same path. The process id
  // in the directory name keeps test binaries that run side by side apart, and the removal clears
  // leftovers under a reused id.
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    fs::path src = fs::path(GRAMMAR_SOURCE_DIR) / "assets";
    fs::path dst = fs::temp_directory_path() / ("study-assets-" + std::to_string(::getpid()));
    fs::remove_all(dst);
    fs::create_directories(dst);
    fs::copy(src, dst, fs::copy_options::recursive);
    fs::create_directories(dst / "scenes");
    fs::create_directories(dst / "templates");
    // Written after the copy, so these two files replace any of the same name in the assets. Each
    // stream is a temporary that closes at the end of its statement, so the files are complete
    // before the path is returned.
    std::ofstream(dst / "scenes" / "Main.json")
        << R"({"name":"Main","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"size":[0,0]}})";
    // The knowledge tests address these nodes by index: label 0 is the title, labels 1 to 3 are
    // the captions, and buttons 0 to 2 are v0 to v2. Reordering the children breaks those checks.
    std::ofstream(dst / "templates" / "niVideoPoint.json") << R"({"name":"niVideoPoint",
      "tag":"niVideoPoint","rect":{"anchorMin":[0,1],"anchorMax":[1,1],"pivot":[0.5,1],"size":[0,200]},
      "children":[
        {"name":"title","rect":{"pos":[0,-40],"size":[900,60]},"label":{"text":"","size":40}},
        {"name":"v0","rect":{"pos":[-300,-120],"size":[260,80]},"button":{},"children":[
          {"name":"c0","rect":{"size":[260,80]},"label":{"text":"","size":32}}]},
        {"name":"v1","rect":{"pos":[0,-120],"size":[260,80]},"button":{},"children":[
          {"name":"c1","rect":{"size":[260,80]},"label":{"text":"","size":32}}]},
        {"name":"v2","rect":{"pos":[300,-120],"size":[260,80]},"button":{},"children":[
          {"name":"c2","rect":{"size":[260,80]},"label":{"text":"","size":32}}]}]})";
    return dst.string();
  }();
  return dir;
}

inline const engine::BehaviourRegistry& StudyRegistry() {
  static const engine::BehaviourRegistry registry = [] {
    engine::BehaviourRegistry r;
    r.Add<Study>("Study");
    r.Add<avpControl>("avpControl");
    r.Add<LineFeedFixed>("LineFeedFixed");
    return r;
  }();
  return registry;
}

class StudyTest : public ::testing::Test {
 protected:
  StudyTest() : app(StudyRegistry(), TestAssets()), globals(&app.services) {
    Global::Server = "http://srv/grammar/";
    Global::VoiceServer = "http://srv/video/grammar/point/";
    Global::MajorVer = 1;
    Global::MinorVer = 0;
    Global::RevisionVer = 12;
    Global::User::UserId = 7;
    Global::User::PassWord = "digest";
    Global::User::CurrentBookId = 10001;
    // The id has to equal CurrentBookId above and the BookId that AddLesson writes.
    BookInfo& book = Global::BookList.Emplace();
    book.BookId = 10001;
    book.BookName = "初中语法";
    WordSort::Seed(7);
  }

  // A type of 1 to 4 names the right choice, A to D; AnswerRight types the letters for 0 or less.
  // Texts are copied into the list's store because the arguments end with the call. Tests hold the
  // returned pointer while adding more questions, so the list must not move its elements.
  QuestionInfo* AddQuestion(int id, int type, const std::string& content,
                            std::vector<std::string> choices = {"A1", "B2", "C3", "D4"},
                            const std::string& explain = "解析") {
    QuestionInfo& q = Global::QuestionList.Emplace();
    q.QuestionId = id;
    q.QuestionType = type;
    q.Content = Global::QuestionList.Store().Copy(content);
    // A shorter list is padded with empty texts and a longer one is cut, so the four reads below
    // stay in range.
    choices.resize(4);
    q.ChoiceA = Global::QuestionList.Store().Copy(choices[0]);
    q.ChoiceB = Global::QuestionList.Store().Copy(choices[1]);
    q.ChoiceC = Global::QuestionList.Store().Copy(choices[2]);
    q.ChoiceD = Global::QuestionList.Store().Copy(choices[3]);
    q.Explain = Global::QuestionList.Store().Copy(explain);
    QuestionInfo* raw = &q;
    return raw;
  }

  // A lesson of the given questions, which becomes the current lesson.
  LessonInfo* AddLesson(int lessonId, const std::vector<int>& questionIds, int box = 0) {
    LessonInfo& l = Global::LessonList.Emplace();
    l.LessonId = lessonId;
    l.BookId = 10001;
    l.LessonNumber = 7;
    l.LessonName = "一般现在时";
    l.BoxId = box;
    for (int id : questionIds) l.QuestionList.emplace_back(id);
    LessonInfo* raw = &l;
    // With several lessons, the one added last is current.
    Global::User::CurrentLessonId = lessonId;
    return raw;
  }

  // A lesson of `n` choice questions (right answer B), ids from 1001.
  LessonInfo* ChoiceLesson(int n, int box = 0) {
    // For n = 3 the ids are 1001, 1002 and 1003. A second call in the same test would repeat these
    // ids and the lesson id.
    std::vector<int> ids;
    for (int i = 0; i < n; ++i) {
      AddQuestion(1001 + i, 2, "Question number " + std::to_string(i) + " ____ here.");
      ids.push_back(1001 + i);
    }
    return AddLesson(1000100, ids, box);
  }

  Study& S() {
    // Looked up on each call, so it follows a change of scene. It throws because a gtest ASSERT
    // cannot be used in a function that returns a value.
    auto* s = app.Scene().ControllerAs<Study>();
    if (!s) throw std::runtime_error("the study scene is not loaded");
    return *s;
  }

  void LoadAndStart() {
    app.Load("Study");
    // A failed ASSERT leaves only this helper; the calling test carries on. The same holds for the
    // other helpers here.
    ASSERT_TRUE(app.Click("bTipOk"));
  }

  double Now() { return app.engine->Time(); }

  // Answers the current question right: its choice, or its letters on the on-screen keys.
  void AnswerRight() {
    QuestionInfo* q = WordSort::GetCurrent();
    ASSERT_NE(q, nullptr);
    if (q->QuestionType > 0) {
      // Type 2 gives 'A' + 1, so the click goes to bChoiceB.
      ASSERT_TRUE(app.Click(std::string("bChoice") + static_cast<char>('A' + q->QuestionType - 1)));
      return;
    }
    TypeBlanks(S().OriginContent());
  }

  // Types, on the on-screen keys, the letters of `answer` that stand at the template's blanks.
  void TypeBlanks(const std::string& answer) {
    // Template and answer are compared byte by byte at equal positions. With "g__d" and "good",
    // positions 1 and 2 are blanks, so O is pressed twice.
    const std::string tmpl = S().OriginFillContent();
    for (std::size_t i = 0; i < tmpl.size() && i < answer.size(); ++i)
      if (tmpl[i] == '_') Key(answer[i]);
  }

  void Key(char letter) {
    char upper = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
    ASSERT_TRUE(app.Click(std::string("b") + upper)) << letter;
  }

  void AnswerWrongChoice() {
    QuestionInfo* q = WordSort::GetCurrent();
    ASSERT_NE(q, nullptr);
    // A is wrong for types 2 to 4; only type 1 needs B.
    char wrong = q->QuestionType == 1 ? 'B' : 'A';
    ASSERT_TRUE(app.Click(std::string("bChoice") + wrong));
  }

  // Waits for the Next button and moves on.
  void Next() {
    app.Step(1.5);
    ASSERT_TRUE(app.Shown("bNext"));
    ASSERT_TRUE(app.Click("bNext"));
  }

  // The order of these two members matters: globals takes the address of app.services, so app must
  // be built first and destroyed last.
  headless::TestApp app;
  GlobalsForTest globals;
};

inline std::string SaveReply(int error = 0, int status = 1) {
  return R"({"error":)" + std::to_string(error) + R"(,"save_status":)" + std::to_string(status) +
         R"(,"stat_total":{"complete_question":41,"complete_lesson":5,"study_sec":900,"valid_sec":600,)"
         R"("click_times":300,"right_click":250,"wrong_click":40,"outtime_times":10}})";
}

inline const char* kLoadReply = R"({"error":0,"lesson_list":[]})";

}  // namespace studytest
