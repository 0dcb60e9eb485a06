/*
 * Turns a course's flat list of points into one static HTML page and puts it on disk. The writer's
 * constructor builds two indexes, children by parent heading and lessons by point. A walk from an
 * artificial root then emits parts, chapters, sections and deeper headings in document order. The
 * result is assembled wholly in memory, so nothing on disk is touched until the page is finished.
 */
#include "server/KnowledgePage.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>

namespace server {

namespace fs = std::filesystem;

namespace {

using PointId = std::pair<int, int>;

// Leaves body and main open for kFoot to close. The style rules are tied to the class names
// PageWriter emits (part, tag, chapter, num, lessons, d2, d3), so rename both together. A closing
// parenthesis directly followed by a double quote would end this raw literal early.
const char* const kHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>语法知识树</title>
<style>
  body { margin: 0; background: #F4F7FD; color: #223263; font: 16px/1.6 "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif; }
  header { background: #41BFFF; color: #fff; padding: 24px 20px 20px; }
  header h1 { margin: 0 0 6px; font-size: 26px; }
  header p { margin: 0; opacity: .9; font-size: 14px; }
  main { max-width: 760px; margin: 0 auto; padding: 12px 16px 40px; }
  .legend { display: flex; gap: 10px; flex-wrap: wrap; margin: 12px 0 4px; font-size: 13px; color: #9199B2; }
  .legend b { display: inline-block; width: 10px; height: 10px; border-radius: 5px; margin-right: 4px; vertical-align: middle; }
  .part h2 { font-size: 22px; margin: 24px 0 10px; }
  .tag { display: inline-block; font-size: 12px; background: #fff; color: #41BFFF; border: 1px solid #41BFFF; border-radius: 10px; padding: 0 8px; margin-right: 8px; vertical-align: middle; }
  details.chapter { background: #fff; border-radius: 16px; margin: 10px 0; padding: 10px 16px; box-shadow: 0 1px 3px rgba(34,50,99,.06); }
  summary { font-weight: bold; font-size: 18px; cursor: pointer; }
  ul { margin: 6px 0; padding-left: 18px; }
  li { margin: 3px 0; }
  li.d2 { margin-left: 18px; color: #4A5680; }
  li.d3 { margin-left: 36px; color: #9098B1; }
  .num { color: #41BFFF; font-weight: bold; margin-right: 8px; }
  .lessons { display: flex; flex-wrap: wrap; gap: 4px 6px; margin: 2px 0 6px; font-size: 12px; font-weight: normal; line-height: 1.5; }
  .lessons span { background: #F4F7FD; color: #4A5680; border-radius: 10px; padding: 1px 8px; overflow-wrap: anywhere; }
  footer { text-align: center; color: #9199B2; font-size: 13px; padding: 20px; }
</style>
</head>
<body>
<header>
  <h1>语法知识树</h1>
  <p>词法研究单词本身的形式和用法，句法研究单词怎样组成句子。点开各章，按编号由浅入深地复习；知识点下方列出练习它的课。</p>
</header>
<main>
  <div class="legend"><span><b style="background:#FFC833"></b>黄色盒 1天后复习</span><span><b style="background:#52D1B6"></b>绿色盒 1天后复习</span><span><b style="background:#41BFFF"></b>蓝色盒 2天后复习</span><span><b style="background:#CA73FF"></b>紫色盒 3天后复习</span></div>
)";

const char* const kFoot = R"(</main>
<footer>Quorlix语法版 · 知识点编号与课程详情中的编号一致</footer>
</body>
</html>
)";

// Works in a single pass, so the ampersand of an entity just written is not escaped again: "a<b&c"
// gives "a&lt;b&amp;c". UTF-8 text passes through intact, since no byte of a multi-byte character
// equals one of these ASCII characters.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out += c;
    }
  }
  return out;
}

// A heading's text; "^^" is its line break.
std::string HeadingHtml(const std::string& heading) {
  std::string out;
  std::size_t from = 0;
  // Splits before escaping, because a br tag inserted first would itself be escaped. "A^^B" gives
  // "A<br>B"; the piece after the last "^^" is added by the return.
  for (std::size_t at; (at = heading.find("^^", from)) != std::string::npos; from = at + 2)
    out += Escape(heading.substr(from, at - from)) + "<br>";
  return out + Escape(heading.substr(from));
}

// 1-99 in Chinese numerals, for the parts' tags.
std::string ChineseNumber(int n) {
  static const char* const digits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
  if (n < 10) return digits[n];
  // Ten to nineteen take no leading digit and round tens no trailing one: 12 is 十二, 20 is 二十, 21
  // is 二十一. A value of 100 or more would index past the table.
  std::string out = n >= 20 ? std::string(digits[n / 10]) + "十" : "十";
  return n % 10 ? out + digits[n % 10] : out;
}

// The number the course detail shows before a heading ("6", "6.2", "6.2.1"), or "" for the
// parts and the headings below the third level.
std::string Number(const Point& p) {
  // The last four digits of subId are two two-digit levels, and classId / 10000 is the third. So
  // subId 20602 gives "6.2", and with classId 10000 "6.2.1"; classId 10100 is deeper and gets no
  // number, as does subId 20000, a part.
  int s1 = p.subId / 100 % 100, s2 = p.subId % 100, c0 = p.classId / 10000;
  if (p.classId != 0)
    return p.classId % 10000 == 0 ? std::to_string(s1) + "." + std::to_string(s2) + "." +
                                        std::to_string(c0)
                                  : "";
  if (s2 != 0) return std::to_string(s1) + "." + std::to_string(s2);
  return p.subId % 10000 != 0 ? std::to_string(s1) : "";
}

// The heading directly above a point; {0, 0} for the parts.
PointId Parent(const Point& p) {
  auto up = PointAncestors(p.subId, p.classId);
  // Takes the first ancestor as the nearest one, so the tree depends on that order of the list.
  return up.empty() ? PointId{0, 0} : up.front();
}

// Page, Chapter and Deeper append to out_, while Key, Num and Lessons only return fragments. The
// indexes hold pointers into the course, which must outlive the writer and stay unchanged
// meanwhile.
class PageWriter {
 public:
  explicit PageWriter(const Course& course) : course_(course) {
    // A point is reached only through its parent's entry, so one whose parent is not itself in the
    // tree does not appear on the page.
    for (const auto& p : course.points) children_[Parent(p)].push_back(&p);
    for (auto& [parent, list] : children_)
      std::sort(list.begin(), list.end(), [](const Point* a, const Point* b) {
        // Siblings follow their ids, whatever order the course lists them in.
        return std::pair(a->subId, a->classId) < std::pair(b->subId, b->classId);
      });
    // Relies on every question id of a lesson being known to the course. Lessons keep course order
    // under each point.
    for (const auto& lesson : course.lessons)
      for (int id : lesson.questions)
        for (PointId p : course.FindQuestion(id)->points) {
          auto& list = lessons_[p];
          // Several questions of one lesson may link the same point; the lesson is still listed
          // once.
          if (std::find(list.begin(), list.end(), &lesson) == list.end()) list.push_back(&lesson);
        }
  }

  std::string Page() {
    // Assignment drops any earlier output, so a second call starts afresh.
    out_ = kHead;
    for (const Point* part : Children(*root_)) {
      int n = part->subId / 10000;
      out_ += "<section class=\"part\"" + Key(*part) + "><h2>";
      // Only a genuine part gets the tag: subId 30000 with classId 0 shows 第三部分. Another point
      // without ancestors still gets a section, but untagged.
      if (part->classId == 0 && part->subId % 10000 == 0)
        out_ += "<span class=\"tag\">第" + ChineseNumber(n) + "部分</span>";
      out_ += HeadingHtml(part->heading) + "</h2>\n" + Lessons(*part);
      for (const Point* chapter : Children(*part)) Chapter(*chapter);
      out_ += "</section>\n";
    }
    out_ += kFoot;
    return out_;
  }

 private:
  const std::vector<const Point*>& Children(const Point& p) {
    auto it = children_.find({p.subId, p.classId});
    // Leaves share one empty member vector, which keeps the returned reference valid and adds no
    // map entry.
    return it == children_.end() ? none_ : it->second;
  }

  // Names the point an element shows, as data-point="SUBID-CLASSID".
  static std::string Key(const Point& p) {
    return " data-point=\"" + std::to_string(p.subId) + "-" + std::to_string(p.classId) + "\"";
  }

  std::string Num(const Point& p) {
    std::string n = Number(p);
    return n.empty() ? "" : "<span class=\"num\">" + n + "</span>";
  }

  // The lessons whose questions link the point itself.
  std::string Lessons(const Point& p) {
    auto it = lessons_.find({p.subId, p.classId});
    if (it == lessons_.end()) return {};
    std::string out = "<div class=\"lessons\">";
    for (const Lesson* l : it->second) {
      const Book* b = course_.FindBook(l->bookId);
      // A book that cannot be found is shown by its id.
      out += "<span>" + Escape(b ? b->name : std::to_string(l->bookId)) + " · 第" +
             std::to_string(l->number) + "课 " + Escape(l->name) + "</span>";
    }
    return out + "</div>";
  }

  void Chapter(const Point& chapter) {
    out_ += "<details class=\"chapter\" open" + Key(chapter) + "><summary>" + Num(chapter) +
            HeadingHtml(chapter.heading) + "</summary>" + Lessons(chapter) + "<ul>\n";
    for (const Point* section : Children(chapter)) {
      out_ += "<li" + Key(*section) + ">" + Num(*section) + HeadingHtml(section->heading) + Lessons(*section) + "\n";
      // The nested list is opened only when it will have items; Deeper writes just the li elements
      // and needs this ul around them.
      if (!Children(*section).empty()) {
        out_ += "<ul>\n";
        for (const Point* p : Children(*section)) Deeper(*p, 1);
        out_ += "</ul>\n";
      }
      out_ += "</li>\n";
    }
    out_ += "</ul></details>\n";
  }

  // Below the sections the headings follow each other, indented by their depth.
  void Deeper(const Point& p, int depth) {
    // Depth 1 has no extra indent, and everything from depth 3 down shares the d3 style.
    out_ += "<li class=\"d" + std::to_string(std::min(depth, 3)) + "\"" + Key(p) + ">" + Num(p) +
            HeadingHtml(p.heading) + Lessons(p) + "</li>\n";
    // Children come right after their parent in the same list, so the order alone keeps a branch
    // together.
    for (const Point* c : Children(p)) Deeper(*c, depth + 1);
  }

  const Course& course_;
  std::map<PointId, std::vector<const Point*>> children_;
  std::map<PointId, std::vector<const Lesson*>> lessons_;
  const std::vector<const Point*> none_;
  // Its zero ids equal the {0, 0} that Parent returns for points without ancestors, which makes
  // the parts its children.
  const Point rootPoint_{};
  const Point* root_ = &rootPoint_;
  std::string out_;
};

}  // namespace

std::string KnowledgePage(const Course& course) { return PageWriter(course).Page(); }

void WriteKnowledgePage(const Course& course, const fs::path& file) {
  std::string page = KnowledgePage(course);
  // A bare file name has no parent, and creating an empty path would fail.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  fs::path tmp = file;
  // Appends to the name itself, so "www/tree.html" becomes "www/tree.html.tmp" in the same
  // directory, where a rename can replace the target in one step.
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << page;
    // A failed open or write leaves the stream in a failed state, so this one check covers those
    // too. The old page is then still in place.
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  // Runs after the inner block has closed the stream, so the complete file is what gets renamed.
  fs::rename(tmp, file);
}

}  // namespace server
