// Loads a large synthetic course through the real data-file parsers and compares it with the
// floor (Base64 + inflate of the same files alone) and with scanning both lists per link.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "core/common/Codec.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Course {
  std::string lesson, book, question, point, link;
  int linkLines = 0;
};

Course Generate() {
  constexpr int kBooks = 20, kLessons = 2000, kQuestions = 60000, kPoints = 3000;
  std::mt19937 rng(2024);
  std::string lesson, book, question, point, link;
  for (int b = 0; b < kBooks; ++b)
    book += std::to_string((b % 9 + 1) * 10000 + b + 1) + "#课本" + std::to_string(b) +
            "#这是一本语法书的介绍，介绍它的内容和适用的学生。#" + std::to_string(b % 9 + 1) + "#1\r\n";
  const int perLesson = kQuestions / kLessons;
  for (int l = 0; l < kLessons; ++l) {
    const int b = l % kBooks;
    lesson += std::to_string(l + 1) + "#" + std::to_string((b % 9 + 1) * 10000 + b + 1) + "#" +
              std::to_string(l / kBooks + 1) + "#第" + std::to_string(l + 1) + "课 名词的复数#";
    for (int q = 0; q < perLesson; ++q) lesson += std::to_string(l * perLesson + q + 1) + ",";
    lesson += "\r\n";
  }
  for (int q = 1; q <= kQuestions; ++q)
    question += std::to_string(q) + "#" + std::to_string(q % 5) +
                "#There ____ many books on the desk.^^桌子上有很多书。#is#are#was#be#"
                "主语 books 是复数，所以用 are。#" + std::to_string(q % 9 + 1) + "\r\n";
  std::vector<std::pair<int, int>> keys;
  for (int p = 0; p < kPoints; ++p) {
    const int sub = 10000 * (p % 9 + 1) + 100 * (p / 9 % 30) + p / 270 % 10;
    const int cls = p % 3 == 0 ? 0 : 10000 * (p % 7 + 1);
    keys.emplace_back(sub, cls);
    point += std::to_string(sub) + "#" + std::to_string(cls) + "#知识点" + std::to_string(p) +
             "^^说明文字\r\n";
  }
  int links = 0;
  for (int q = 1; q <= kQuestions; ++q) {
    for (int k = 0; k < 2; ++k) {
      auto [sub, cls] = keys[rng() % keys.size()];
      link += std::to_string(sub) + "#" + std::to_string(cls) + "#" + std::to_string(q) + "\r\n";
      ++links;
    }
  }
  return {common::EncodeDataFile(lesson), common::EncodeDataFile(book),
          common::EncodeDataFile(question), common::EncodeDataFile(point),
          common::EncodeDataFile(link), links};
}

}  // namespace

int main() {
  std::printf("generating 20 books, 2000 lessons, 60000 questions, 3000 points, 120000 links...\n");
  const Course c = Generate();

  double floor = 1e300, whole = 1e300;
  for (int round = 0; round < 5; ++round) {
    auto t0 = Clock::now();
    std::size_t bytes = 0;
    for (const std::string* f : {&c.lesson, &c.book, &c.question, &c.point, &c.link})
      bytes += common::DecodeDataFile(*f)->size();
    auto t1 = Clock::now();
    floor = std::min(floor, Ms(t0, t1));

    ResetGlobalsForTest(nullptr);
    auto t2 = Clock::now();
    int records = 0, skipped = 0;
    for (auto [kind, text] : {std::pair{DataFiles::Kind::Lesson, &c.lesson}, {DataFiles::Kind::Book, &c.book},
                              {DataFiles::Kind::Question, &c.question}, {DataFiles::Kind::Point, &c.point},
                              {DataFiles::Kind::Link, &c.link}}) {
      auto k0 = Clock::now();
      auto r = DataFiles::ParseInto(kind, *text);
      if (round == 4) {
        auto k1 = Clock::now();
        (void)common::DecodeDataFile(*text);
        std::printf("  %-14s %7.1f ms (decoding alone %.1f ms)\n", DataFiles::Info(kind).name, Ms(k0, k1),
                    Ms(k1, Clock::now()));
      }
      records += r.records;
      skipped += r.skipped;
    }
    auto t3 = Clock::now();
    whole = std::min(whole, Ms(t2, t3));
    if (round == 0)
      std::printf("decoded %zu bytes; %d records, %d skipped\n", bytes, records, skipped);
  }

  // The naive scan is too slow to run whole; time a slice of the link lines and scale up.
  auto text = *common::DecodeDataFile(c.link);
  auto lines = common::SplitLines(text);
  const std::size_t slice = 1000;
  auto t4 = Clock::now();
  std::size_t appended = 0;
  for (std::size_t i = 0; i < slice; ++i) {
    auto f = common::SplitFields(lines[i], '#');
    const int sub = std::stoi(std::string(f[0])), cls = std::stoi(std::string(f[1])),
              qid = std::stoi(std::string(f[2]));
    for (auto& q : Global::QuestionList)
      if (q->QuestionId == qid)
        for (auto& k : Global::KnowledgeList)
          if (k->SubId == sub && k->ClassId == cls) ++appended;
  }
  auto t5 = Clock::now();
  const double naive = Ms(t4, t5) * static_cast<double>(lines.size()) / slice;

  std::printf("whole load (decode + parse + indexed links): %9.1f ms\n", whole);
  std::printf("floor (Base64 + inflate alone):              %9.1f ms  -> load is %.2fx the floor (goal <= 2x)\n",
              floor, whole / floor);
  std::printf("naive link scan, %zu of %zu lines scaled:   %9.1f ms  -> %.0fx the whole load\n", slice,
              lines.size(), naive, naive / whole);
  ResetGlobalsForTest(nullptr);
  return appended > 0 ? 0 : 1;
}
