#pragma once
// The question queue of the lesson being studied: shuffled at the start of a run; wrong and
// timed-out questions are put back at a random later place.
#include <random>
#include <vector>

#include "core/Records.h"

class WordSort {
 public:
  static constexpr int RESULT_RIGHT = 1;
  static constexpr int RESULT_WRONG = 2;
  static constexpr int RESULT_OVERTIME = 3;

  static int currentQueueId;
  static LessonInfo* currentLesson;
  static std::vector<TinyQuestionInfo> tmpQuestionList;
  static std::vector<int> QuestionQueue;
  static int MemoryEngine;

  static int InitWord(LessonInfo* l);
  static int GetQuestionNum();
  static int QueueNum();
  static int GetQueueId();
  static QuestionInfo* GetCurrent();
  static QuestionInfo* GetPrev();
  static std::vector<KnowledgeInfo*> GetPrePoint();
  static QuestionInfo* GetQuestionByNum(int Num);
  static QuestionInfo* GetQuestion(int questionId);
  static TinyQuestionInfo* GetTmpQuestion(int QuestionId);
  static TinyQuestionInfo* GetLessonQuestion(int QuestionId);
  static int GetTmpRight();
  static int GetTmpWrong();
  static int GetTmpOvertime();
  static int SetResult(int result);
  static int GetComplete();
  static int RightNum();
  static int WrongNum();
  // Seeds the generator (tests); by default it is seeded from std::random_device.
  static void Seed(unsigned seed);

 private:
  static std::mt19937& Rand();
};
