// Makes the load benchmark's accounts: COUNT learners with the real key-derivation cost, each
// with a record for every lesson of BOOK, and writes a Lua table of their ids and sign-in
// digests for wrk. With --clicks, prints instead the clicks the saves of those accounts have
// added up to, so the benchmark can check that every answered save was stored.
//
//   bench_server_users --db LOCATION --content DIR --book ID --count N --out FILE.lua
//   bench_server_users --db LOCATION --count N --clicks
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "server/Api.h"
#include "server/Course.h"
#include "server/Crypto.h"
#include "server/Storage.h"

int main(int argc, char** argv) {
  std::map<std::string, std::string> a;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    a[name] = i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0 ? argv[++i] : "";
  }
  if (a.count("--clicks") && a.count("--db") && a.count("--count")) {
    try {
      auto storage = server::OpenStorage(a["--db"]);
      std::int64_t clicks = 0;
      for (int i = 0; i < std::stoi(a["--count"]); ++i)
        if (auto u = storage->FindUserByName("bench_" + std::to_string(i))) clicks += u->totals.clickTimes;
      std::cout << clicks << "\n";
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "bench_server_users: " << e.what() << "\n";
      return 1;
    }
  }
  for (const char* need : {"--db", "--content", "--book", "--count", "--out"})
    if (!a.count(need)) {
      std::cerr << "usage: bench_server_users --db LOCATION --content DIR --book ID --count N --out FILE\n";
      return 2;
    }
  try {
    auto storage = server::OpenStorage(a["--db"]);
    server::Course course = server::LoadCourse(a["--content"]);
    int book = std::stoi(a["--book"]), count = std::stoi(a["--count"]);
    std::vector<const server::Lesson*> lessons;
    for (const auto& l : course.lessons)
      if (l.bookId == book) lessons.push_back(&l);
    if (lessons.empty()) throw std::runtime_error("the course has no book " + a["--book"]);

    const std::string password = "Bench12345";
    std::vector<std::string> lines(static_cast<std::size_t>(count));
    std::mutex mutex;
    std::string failure;
    std::vector<std::thread> threads;
    unsigned workers = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&, w] {
        try {
        for (int i = static_cast<int>(w); i < count; i += static_cast<int>(workers)) {
          auto u = server::MakeNewUser("bench_" + std::to_string(i), password, "", 3, 1777777200,
                                       server::ApiConfig().iterations);
          auto id = storage->AddUser(u);
          if (!id) throw std::runtime_error("account bench_" + std::to_string(i) + " exists");
          for (const auto* l : lessons) {
            server::StudyRecord r;
            r.bookId = book;
            r.lessonId = l->id;
            r.boxId = 3;
            r.right = static_cast<int>(l->questions.size());
            for (int q : l->questions) r.questionStatus += std::to_string(q) + ",1,0,0;";
            r.studyTime = 1777777200;
            storage->SetRecord(*id, r);
          }
          std::lock_guard lock(mutex);
          lines[static_cast<std::size_t>(i)] = "{id=" + std::to_string(*id) + ",pwd=\"" +
                                               server::PasswordDigest(password, u.salt) + "\"},";
        }
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failure = e.what();
        }
      });
    }
    for (auto& t : threads) t.join();
    if (!failure.empty()) throw std::runtime_error(failure);
    std::ofstream out(a["--out"]);
    out << "return {\n";
    for (const auto& l : lines) out << "  " << l << "\n";
    out << "}\n";
  } catch (const std::exception& e) {
    std::cerr << "bench_server_users: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
