#pragma once
// Small pieces shared by the study tab's insight panels: showing widgets, the names of days and
// review stages, and the colours of shares and calendar shades.
#include <string>

#include "core/DateTime.h"
#include "core/Records.h"
#include "engine/Math.h"
#include "engine/Node.h"

namespace insight {

inline void Show(engine::Node* n, bool shown) {
  if (n) n->SetActive(shown);
}
inline void Show(engine::Component* c, bool shown) {
  if (c) c->node().SetActive(shown);
}

// "周一" … "周日".
std::string WeekdayText(const core::DateTime& date);
// "3月14日".
std::string DateText(const core::DateTime& date);
// "今天", "明天" or the weekday of the day `offset` days from today.
std::string DayName(int offset, const core::DateTime& date);

// "黄色盒" … "紫色盒" for boxes 3 to 6, "新课" below.
std::string StageName(const LessonInfo& lesson);
engine::Color StageColor(const LessonInfo& lesson);

// Red under 60 %, amber under 80 %, green from there.
engine::Color ShareColor(int percent);
// The calendar's five shades, from nothing studied to 40 minutes and more.
engine::Color ShadeColor(int level);

}  // namespace insight
