/*
 * Maps dates, lesson boxes, percentages and shade levels to the texts and colours used for them.
 * The functions keep no state, and values outside the listed cases fall to a default.
 */
#include "home/InsightKit.h"

#include "core/Global.h"

namespace insight {

// DayOfWeek has to be 1 for Monday to 7 for Sunday, since it indexes the table directly after
// subtracting one.
std::string WeekdayText(const core::DateTime& date) {
  static const char* const names[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
  return names[date.DayOfWeek() - 1];
}

std::string DateText(const core::DateTime& date) {
  return std::to_string(date.month) + "月" + std::to_string(date.day) + "日";
}

// Offsets other than 0 and 1, negative ones included, give the plain weekday.
std::string DayName(int offset, const core::DateTime& date) {
  if (offset == 0) return "今天";
  if (offset == 1) return "明天";
  return WeekdayText(date);
}

std::string StageName(const LessonInfo& lesson) {
  switch (lesson.BoxId) {
    case Global::YELLOWBOX: return "黄色盒";
    case Global::GREENBOX: return "绿色盒";
    case Global::BLUEBOX: return "蓝色盒";
    case Global::PURPLEBOX: return "紫色盒";
    default: return "新课";
  }
}

engine::Color StageColor(const LessonInfo& lesson) {
  switch (lesson.BoxId) {
    case Global::YELLOWBOX: return Global::YellowColor;
    case Global::GREENBOX: return Global::GreenColor;
    case Global::BLUEBOX: return Global::BlueColor;
    case Global::PURPLEBOX: return Global::PurpleColor;
    default: return engine::Color::FromRGBA8(0xD7, 0xDF, 0xEE);
  }
}

// The limits belong to the better band: 59 is red, 60 and 79 are amber, 80 is green.
engine::Color ShareColor(int percent) {
  if (percent < 60) return engine::Color::FromRGBA8(0xFF, 0x6B, 0x6B);
  if (percent < 80) return engine::Color::FromRGBA8(0xFF, 0xB0, 0x20);
  return engine::Color::FromRGBA8(0x52, 0xD1, 0xB6);
}

engine::Color ShadeColor(int level) {
  switch (level) {
    case 1: return engine::Color::FromRGBA8(0xC9, 0xEC, 0xFF);
    case 2: return engine::Color::FromRGBA8(0x8D, 0xD8, 0xFF);
    case 3: return engine::Color::FromRGBA8(0x41, 0xBF, 0xFF);
    case 4: return engine::Color::FromRGBA8(0x1A, 0x8C, 0xD8);
    // Level 0 and any level outside 1 to 4 get this pale shade.
    default: return engine::Color::FromRGBA8(0xEE, 0xF2, 0xFA);
  }
}

}  // namespace insight
