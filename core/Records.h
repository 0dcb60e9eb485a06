#pragma once
// The course content records and the learner's book rights. Owned by their Global list.
#include <string>
#include <vector>

#include "core/DateTime.h"

class BookInfo {
 public:
  int BookId = 0;
  std::string BookName;
  std::string Intro;
  int LexiconId = 0;
  int BookVer = 0;
};

class TinyQuestionInfo {
 public:
  TinyQuestionInfo() = default;
  explicit TinyQuestionInfo(int id) : QuestionId(id) {}
  int QuestionId = 0;
  int Right = 0, Wrong = 0, Overtime = 0;
};

class LessonInfo {
 public:
  int LessonId = 0;
  int BookId = 0;
  int LessonNumber = 0;
  std::string LessonName;
  int BoxId = 0;
  int Right = 0, Wrong = 0, Overtime = 0;
  int StudyLoop = 0;
  core::DateTime StudyTime = core::DateTime::MinValue();
  std::vector<TinyQuestionInfo> QuestionList;
};

class KnowledgeInfo {
 public:
  int SubId = 0;
  int ClassId = 0;
  std::string Content;
  // The levels of SubId / ClassId (three integers each).
  std::vector<int> GetSub() const;
  std::vector<int> GetClass() const;
  // The headings from the top subject down to this point (1 to 6 texts).
  std::vector<std::string> GetPointName() const;
  // SubId as 5 digits followed by ClassId as 6 digits.
  std::string PointKey() const;
  // The outline text: headings joined with Global::GetSep, the deepest in grey from four
  // headings on, passed through Global::ReplaceSpace.
  std::string OutlineText() const;
};

class QuestionInfo {
 public:
  int QuestionId = 0;
  int QuestionType = 0;  // 0 fill-in; 1…4 choice with the right answer A…D
  std::string Content;
  std::string ChoiceA, ChoiceB, ChoiceC, ChoiceD;
  std::string Explain;
  std::vector<KnowledgeInfo*> PointList;  // references into Global::KnowledgeList
  int LexiconId = 0;
};

class BookPer {
 public:
  int BookId = 0;
  core::DateTime ExpireDate;
  int RemainDay = 0;
};
