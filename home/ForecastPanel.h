#pragma once
// 复习日历 on the study tab: how many lessons of the current book may be studied today and on
// each of the next 13 days, by the lesson list's own review rule, and a full view listing the
// lessons of a chosen day.
#include <vector>

#include "core/Review.h"
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Main;

class ForecastPanel {
 public:
  static constexpr int DAYS = 14;

  explicit ForecastPanel(Main& main) : main_(main) {}
  void Bind(engine::Binder& b);
  void Awake();
  // Recomputes the days from the book's lessons as of Global::QuorlixNow.
  void Refresh(const std::vector<LessonInfo*>& lessons);

  void OnForecastClick();          // the card: opens the full view on today
  void OnForecastDayClick(int day);
  void OnForecastBackClick();

  const std::vector<Review::ForecastDay>& Days() const { return days_; }
  int Selected() const { return selected_; }

  ui::Button* bForecast = nullptr;
  ui::Label* tForecastSummary = nullptr;
  engine::Node* vForecastDays = nullptr;
  engine::Node* npForecast = nullptr;
  ui::Button* bForecastBack = nullptr;
  ui::Label *tForecastViewSummary = nullptr, *tForecastDay = nullptr, *tForecastDayEmpty = nullptr;
  engine::Node *vForecastViewDays = nullptr, *vForecast = nullptr;

 private:
  // Builds the chart's day columns into `parent`; in the full view they can be tapped.
  std::vector<engine::Node*> BuildChart(engine::Node* parent, float pitch, bool tappable);
  void ShowDay(int day);
  Main& main_;
  std::vector<Review::ForecastDay> days_;
  int selected_ = 0;
  std::vector<engine::Node*> viewDays_;  // the full view's day columns
};
