/*
 * Prepares the state that the home scene tests start from. SetUp fills the Global lists through
 * the Add helpers, a test then changes what it needs, and LoadMain brings up the scene and returns
 * its controller. A derived fixture that overrides SetUp has to call this one, or the course is
 * missing.
 */
#pragma once
// A headless app with fresh globals and a small course: book 90001 with three lessons whose
// questions share knowledge points.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "home/Main.h"

namespace hometest {

inline engine::BehaviourRegistry MakeRegistry() {
  engine::BehaviourRegistry r;
  RegisterBehaviours(r);
  return r;
}

inline core::DateTime Day(int y, int m, int d, int h = 0) { return {y, m, d, h, 0, 0}; }

class HomeTest : public ::testing::Test {
 protected:
  // The order of these three members matters: app is built from the registry, and globals takes
  // the address of the app's services.
  engine::BehaviourRegistry registry = MakeRegistry();
  headless::TestApp app{registry};
  GlobalsForTest globals{&app.services};

  // The returned pointer is kept inside questions, so it has to stay valid while more points are
  // added. The text is copied into the list's own store because the caller's string may be a
  // temporary.
  KnowledgeInfo* AddPoint(int sub, int cls, const std::string& content) {
    KnowledgeInfo& k = Global::KnowledgeList.Emplace();
    k.SubId = sub;
    k.ClassId = cls;
    k.Content = Global::KnowledgeList.Store().Copy(content);
    return &k;
  }
  QuestionInfo* AddQuestion(int id, std::vector<KnowledgeInfo*> points) {
    QuestionInfo& q = Global::QuestionList.Emplace();
    q.QuestionId = id;
    q.Content = Global::QuestionList.Store().Copy("Question " + std::to_string(id));
    q.PointList = Global::QuestionList.Store().Copy(points);
    return &q;
  }
  // Questions are given by id only, and nothing here checks that such a question exists.
  LessonInfo* AddLesson(int id, int bookId, int number, const std::string& name,
                        std::vector<int> questions) {
    LessonInfo& l = Global::LessonList.Emplace();
    l.LessonId = id;
    l.BookId = bookId;
    l.LessonNumber = number;
    l.LessonName = name;
    for (int q : questions) l.QuestionList.emplace_back(q);
    return &l;
  }

  void SetUp() override {
    // A fixed clock keeps everything that depends on the date repeatable.
    Global::QuorlixNow = Day(2026, 12, 23, 9);
    Global::MajorVer = 1;
    Global::MinorVer = 0;
    Global::RevisionVer = 12;
    BookInfo& book = Global::BookList.Emplace();
    book.BookId = 90001;
    book.BookName = "测试课本";
    Global::User::CurrentBookId = 90001;
    Global::User::UserName = "learner";

    KnowledgeInfo* noun = AddPoint(10000, 0, "词法");
    // This point and the next two share a SubId and differ only in ClassId, so both numbers are
    // needed to tell them apart.
    KnowledgeInfo* plural = AddPoint(10102, 0, "名词的复数");
    KnowledgeInfo* pluralA = AddPoint(10102, 10000, "规则变化");
    KnowledgeInfo* pluralB = AddPoint(10102, 20000, "不规则变化");
    // Global question order differs from the lessons' own order.
    AddQuestion(3, {pluralB, plural});
    AddQuestion(1, {plural, pluralA});
    AddQuestion(2, {pluralA, noun});
    AddQuestion(4, {noun});
    lessons[0] = AddLesson(901, 90001, 1, "名词", {1, 2, 3});
    AddLesson(801, 80001, 1, "别的课本", {4});  // another book, never listed
    // No question 99 is ever added, so this lesson covers an id that leads nowhere; the next one
    // covers a lesson with no questions.
    lessons[1] = AddLesson(902, 90001, 2, "代词", {4, 99});
    lessons[2] = AddLesson(903, 90001, 3, "冠词", {});
  }

  Main& LoadMain() {
    app.Load("Main");
    auto* m = app.Scene().ControllerAs<Main>();
    // Thrown because gtest's ASSERT macros work only in functions returning void.
    if (!m) throw std::runtime_error("Main has no controller");
    return *m;
  }

  LessonInfo* lessons[3] = {};
};

}  // namespace hometest
