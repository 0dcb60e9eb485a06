/*
 * Draws the forecast twice from the same days_: a small chart on the card and a larger one with
 * tappable days above a lesson list. Refresh computes days_ and redraws the card; OnForecastClick
 * builds the full view from it, and ShowDay fills the list for the chosen day. BuildChart serves
 * both charts. The widget pointers are null until bound, so Bind comes before Awake, and Refresh
 * must have run before the card is tapped, since the handler reads days_ directly.
 */
#include "home/ForecastPanel.h"

#include <algorithm>

#include "core/Global.h"
#include "engine/Scene.h"
#include "home/InsightKit.h"
#include "home/Main.h"

using insight::Show;

namespace {

// The busiest day's bar gets the full kBarHeight; lesson rows are kLessonPitch apart.
constexpr float kBarHeight = 130;
constexpr float kLessonPitch = 120;

int Reviews(const Review::ForecastDay& d) {
  return static_cast<int>(std::count_if(d.lessons.begin(), d.lessons.end(),
                                        [](const LessonInfo* l) { return Review::IsReview(*l); }));
}

}  // namespace

void ForecastPanel::Bind(engine::Binder& b) {
  BIND(b, bForecast);
  BIND(b, tForecastSummary);
  BIND(b, vForecastDays);
  BIND(b, npForecast);
  BIND(b, bForecastBack);
  BIND(b, tForecastViewSummary);
  BIND(b, tForecastDay);
  BIND(b, tForecastDayEmpty);
  BIND(b, vForecastViewDays);
  BIND(b, vForecast);
}

// The listeners capture this, so the panel must live as long as the buttons can fire.
void ForecastPanel::Awake() {
  bForecast->onClick.AddListener([this] { OnForecastClick(); });
  bForecastBack->onClick.AddListener([this] { OnForecastBackClick(); });
}

void ForecastPanel::Refresh(const std::vector<LessonInfo*>& lessons) {
  // The code below relies on DAYS entries with today at index 0. ShowDay follows the lesson
  // pointers in days_ on later taps, so the lessons must stay alive until the next Refresh.
  days_ = Review::Forecast(lessons, Global::QuorlixNow, DAYS);
  const int today = static_cast<int>(days_[0].lessons.size());
  int later = 0;
  for (int k = 1; k < DAYS; ++k) later += static_cast<int>(days_[k].lessons.size());
  tForecastSummary->SetText("今天可学 " + std::to_string(today) + " 课，未来13天还有 " +
                            std::to_string(later) + " 课到期");
  BuildChart(vForecastDays, 60, false);
  // These columns belong to the previous forecast; OnForecastClick fills the list again.
  viewDays_.clear();
}

std::vector<engine::Node*> ForecastPanel::BuildChart(engine::Node* parent, float pitch, bool tappable) {
  engine::Scene* scene = main_.node().GetScene();
  for (auto& child : parent->Children()) child->Destroy();
  std::vector<engine::Node*> items;
  // Starts at 1 so that the bar height below does not divide by zero when no day has lessons.
  int most = 1;
  for (const auto& d : days_) most = std::max(most, static_cast<int>(d.lessons.size()));
  for (int k = 0; k < static_cast<int>(days_.size()); ++k) {
    const auto& day = days_[k];
    engine::Node* item = scene->Instantiate("niForecastDay", parent);
    item->name = "day" + std::to_string(k);
    items.push_back(item);
    // Columns stand side by side: with a pitch of 60, day 3 starts at x = 180.
    item->SetAnchoredPosition({pitch * static_cast<float>(k), 0});
    item->SetWidth(pitch);
    const int n = static_cast<int>(day.lessons.size());
    if (auto* l = item->Find("tDayCount")->Get<ui::Label>()) l->SetText(n > 0 ? std::to_string(n) : "");
    if (auto* l = item->Find("tDayName")->Get<ui::Label>()) {
      l->SetText(insight::DayName(k, day.date));
      if (k == 0) l->SetColor(engine::Color::FromRGBA8(0x41, 0xBF, 0xFF));
    }
    if (engine::Node* date = item->Find("tDayDate")) {
      date->Get<ui::Label>()->SetText(std::to_string(day.date.month) + "/" + std::to_string(day.date.day));
      Show(date, tappable);
    }
    // A day with lessons always shows a bar, however many the busiest day has.
    float h = n == 0 ? 0 : std::max(10.0f, kBarHeight * static_cast<float>(n) / static_cast<float>(most));
    // With 26 lessons on the busiest day, 13 give a bar of 65, while 1 would give 5 and is raised
    // to 10.
    engine::Node* bar = item->Find("iDayTrack/iDayBar");
    bar->SetHeight(h);
    Show(bar, n > 0);
    // A day whose lessons are all new, with no review among them, gets its own bar colour.
    if (n > 0 && Reviews(day) == 0) bar->Get<ui::Image>()->color = engine::Color::FromRGBA8(0xA9, 0xDF, 0xFF);
    // On the card the whole card is the button; in the full view each day is one.
    if (tappable) {
      // k is captured by value, so each column's listener keeps its own day.
      item->Add<ui::Button>()->onClick.AddListener([this, k] { OnForecastDayClick(k); });
      Show(item->Find("iDaySelected"), k == selected_);
    }
  }
  return items;
}

void ForecastPanel::OnForecastClick() {
  const auto& today = days_[0];
  // Whatever is not a review counts as new: 8 lessons with 5 reviews are reported as 5 and 3.
  const int reviews = Reviews(today);
  int later = 0;
  for (int k = 1; k < DAYS; ++k) later += static_cast<int>(days_[k].lessons.size());
  tForecastViewSummary->SetText(
      "今天可学 " + std::to_string(today.lessons.size()) + " 课：复习 " + std::to_string(reviews) +
      " 课，新课 " + std::to_string(today.lessons.size() - reviews) + " 课。\n未来13天还有 " +
      std::to_string(later) + " 课到期复习。点选一天查看课程。");
  // Set before BuildChart, which marks the selected column as it builds.
  selected_ = 0;
  viewDays_ = BuildChart(vForecastViewDays, 62, true);
  ShowDay(0);
  Show(npForecast, true);
}

void ForecastPanel::OnForecastDayClick(int day) {
  if (day < 0 || day >= static_cast<int>(days_.size())) return;
  selected_ = day;
  // Moves the mark on the existing columns; rebuilding the chart here would destroy the button
  // whose click is being handled.
  for (std::size_t k = 0; k < viewDays_.size(); ++k)
    Show(viewDays_[k]->Find("iDaySelected"), static_cast<int>(k) == day);
  ShowDay(day);
}

// k must be a valid index into days_: OnForecastClick passes 0 and OnForecastDayClick checks the
// range first.
void ForecastPanel::ShowDay(int k) {
  const auto& day = days_[k];
  const int n = static_cast<int>(day.lessons.size());
  std::string head = (k <= 1 ? insight::DayName(k, day.date) + " · " : std::string()) +
                     insight::DateText(day.date) + " " + insight::WeekdayText(day.date) + " · ";
  tForecastDay->SetText(head + (k == 0 ? "可学 " + std::to_string(n) + " 课"
                                       : std::to_string(n) + " 课到期"));
  Show(tForecastDayEmpty, n == 0);
  tForecastDayEmpty->SetText(k == 0 ? "今天没有可学的课程" : "这一天没有课程到期");
  // Rows of the day shown before are found by tag and removed; otherwise they would stay
  // underneath the new ones.
  main_.node().GetScene()->DestroyAllWithTag("niForecastLesson");
  for (int i = 0; i < n; ++i) {
    const LessonInfo& l = *day.lessons[i];
    engine::Node* item = main_.node().GetScene()->Instantiate("niForecastLesson", vForecast);
    item->name = "item" + std::to_string(i);
    // Rows run downwards from the top, so row 2 sits at y = -240.
    item->SetAnchoredPosition({0, -kLessonPitch * static_cast<float>(i)});
    item->Find("tLessonName")->Get<ui::Label>()->SetText("#" + std::to_string(l.LessonNumber) + " " +
                                                          l.LessonName);
    std::string stage = insight::StageName(l);
    // StudyLoop counts from 0 here, so a review lesson with StudyLoop 2 is shown as its third
    // review.
    stage += Review::IsReview(l) ? " · 第" + std::to_string(l.StudyLoop + 1) + "遍复习" : " · 还没有学过";
    item->Find("tLessonStage")->Get<ui::Label>()->SetText(stage);
    item->Find("iLessonStage")->Get<ui::Image>()->color = insight::StageColor(l);
  }
  // The container grows with the list: 5 lessons make it 600 high, an empty day 0.
  vForecast->SetHeight(kLessonPitch * static_cast<float>(n));
}

void ForecastPanel::OnForecastBackClick() {
  // The lesson rows go at once, while the chart's columns stay until the next opening, when
  // BuildChart replaces them.
  main_.node().GetScene()->DestroyAllWithTag("niForecastLesson");
  Show(npForecast, false);
}
