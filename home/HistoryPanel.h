#pragma once
// 学习日历 on the study tab: the last 26 weeks as days shaded by minutes studied, with the
// current and longest streaks, the days studied and the total time, and a full view of the same
// weeks as a calendar whose days can be tapped. Shown only once the server has answered the
// history request.
#include <functional>
#include <optional>
#include <vector>

#include "core/StudyHistory.h"
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Main;

class HistoryPanel {
 public:
  static constexpr int WEEKS = 26;

  explicit HistoryPanel(Main& main) : main_(main) {}
  void Bind(engine::Binder& b);
  void Awake();
  // Asks the server; the card shows when a history comes back, and `shown` is called then.
  engine::Task Load(std::function<void()> shown);
  // Fills the card from a history (also what Load does with the reply).
  void Apply(const StudyHistory::History& history);
  bool Offered() const { return history_.has_value(); }

  void OnHistoryClick();
  void OnHistoryBackClick();
  // A day of the full calendar, `week` 0 the oldest, `day` 0 Monday.
  void OnCalendarDayClick(int week, int day);

  const std::optional<StudyHistory::History>& History() const { return history_; }
  // The Monday of the oldest week shown.
  core::DateTime FirstDay() const;

  engine::Node* bHistoryNode = nullptr;
  ui::Button* bHistory = nullptr;
  ui::Label *tHistoryStreak = nullptr, *tHistoryFigures = nullptr;
  engine::Node* vHistoryGrid = nullptr;
  engine::Node* npHistory = nullptr;
  ui::Button* bHistoryBack = nullptr;
  ui::Label *tHistoryCurrent = nullptr, *tHistoryLongest = nullptr, *tHistoryDays = nullptr,
            *tHistoryTotal = nullptr, *tHistoryDay = nullptr;
  engine::Node* vHistory = nullptr;
  ui::ScrollView* svHistory = nullptr;
  ui::Image* legend[5] = {};

 private:
  void ShowDayLine(const core::DateTime& date);
  Main& main_;
  std::optional<StudyHistory::History> history_;
};
