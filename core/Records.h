#pragma once
// The course content records and the learner's book rights. Owned by their Global list; the
// texts of questions and knowledge points are views of bytes their list keeps.
#include <cstdint>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/RecordText.h"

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
  RecordText Content;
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

// A question's knowledge points: references into Global::KnowledgeList, in an array kept by
// Global::QuestionList.
class PointRefs {
 public:
  PointRefs() = default;
  PointRefs(KnowledgeInfo* const* data, std::size_t size)
      : data_(data), size_(static_cast<std::uint32_t>(size)) {}
  KnowledgeInfo* const* begin() const { return data_; }
  KnowledgeInfo* const* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  KnowledgeInfo* operator[](std::size_t i) const { return data_[i]; }
  KnowledgeInfo* front() const { return data_[0]; }
  std::vector<KnowledgeInfo*> ToVector() const { return {begin(), end()}; }
  friend bool operator==(const PointRefs& a, const std::vector<KnowledgeInfo*>& b) {
    return a.ToVector() == b;
  }

 private:
  KnowledgeInfo* const* data_ = nullptr;
  std::uint32_t size_ = 0;
};

class QuestionInfo {
 public:
  int QuestionId = 0;
  int QuestionType = 0;  // 0 fill-in; 1…4 choice with the right answer A…D
  RecordText Content;
  RecordText ChoiceA, ChoiceB, ChoiceC, ChoiceD;
  RecordText Explain;
  // LexiconId fits in the room PointRefs leaves after its count, which keeps a question at 72
  // bytes (there are tens of thousands).
  [[no_unique_address]] PointRefs PointList;
  int LexiconId = 0;
};

class BookPer {
 public:
  int BookId = 0;
  core::DateTime ExpireDate;
  int RemainDay = 0;
};
