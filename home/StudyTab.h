#pragma once
// The study tab's panels below the learner's figures — 复习日历, 薄弱知识点, 错题练习 and
// 学习日历 — stacked in the tab's scroll view; the home controller owns them.
#include <vector>

#include "home/ForecastPanel.h"
#include "home/HistoryPanel.h"
#include "home/PracticePanel.h"
#include "home/WeakPointPanel.h"

class Main;

class StudyTab {
 public:
  explicit StudyTab(Main& main);
  void Bind(engine::Binder& b);
  void Awake();
  // Fills the panels from the current book's lessons.
  void Start(const std::vector<LessonInfo*>& lessons);
  // The tab comes into view: the first time in this scene, the calendar is asked for.
  void Shown();
  // Stacks the shown cards below the figures and sizes the scroll content to them.
  void Layout();

  ForecastPanel forecast;
  WeakPointPanel weak;
  PracticePanel practice;
  HistoryPanel history;

  engine::Node *vStudy = nullptr, *RhythmCard = nullptr;

 private:
  Main& main_;
  bool historyAsked_ = false;
};
