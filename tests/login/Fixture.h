/*
 * Runs the login scene against canned server replies, so that a test can drive start-up and
 * sign-in and inspect what came of it. The usual path is to queue replies with RouteStartUp and
 * RouteSignIn, call Start to load the scene and let its requests run, then SignIn, and finally
 * read Global, the panels and the recorded requests. Global is static state that outlives a test
 * body, so NewApp and Restart both renew it and set the addresses again. The sample data strings
 * refer to one another by number, and tests count their lines, so change them together.
 */
#pragma once
// A login scene on the headless backend with fake services: an assets folder holding the real
// login scene and a bare "Main", the login behaviours only, and replies for every request of
// start-up and sign-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "backend/headless/Headless.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "core/common/Codec.h"
#include "login/DocumentPanel.h"
#include "login/Init.h"
#include "login/LogViewer.h"
#include "login/Login.h"
#include "login/LoginLightAnima.h"
#include "text/LineFeedFixed.h"

namespace logintest {

// The second field matches the first field of a kBooks line, and the last lists question numbers,
// with or without a trailing comma. Numbers 7, 9 and 10 have no line in kQuestions.
inline const std::string kLessons =
    "101#30001#1#名词#5,6,7,\r\n"
    "102#10001#1#冠词#8,9\r\n"
    "103#60001#1#时态#10\r\n";
inline const std::string kBooks =
    "30001#免费体验#简介#3#1\r\n"
    "10001#初中语法#初中#1#2\r\n"
    "60001#六级语法#六级#6#1\r\n";
inline const std::string kQuestions =
    "5#1#He is^^a boy.#a#b#c#d#keep^^this#3\r\n"
    "6#0#fill#a#b#c#d#e#3\r\n"
    "8#2#q8#a#b#c#d#e#1\r\n";
inline const std::string kPoints =
    "10101#10101#名词^^定义\r\n"
    "10101#10102#可数名词\r\n";
// The first two fields repeat those of a kPoints line and the third is a question number: question
// 5 hangs on two points, 8 on one and 6 on none.
inline const std::string kLinks =
    "10101#10101#5\r\n"
    "10101#10102#5\r\n"
    "10101#10101#8\r\n";

// Changes the first match only. If the text is absent, find gives npos and replace throws
// std::out_of_range, so a test whose sample text has drifted fails instead of running on unchanged
// data.
inline std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// Seconds since 1970 for the data times the server reports in these tests.
constexpr std::int64_t kServerTime = 1700000000;

// The extra text lands just before the closing brace, so it must start with a comma, as in
// ,"key":1. All five data times are equal, which lets one modification time make every cached file
// current or stale.
inline std::string VersionReply(const std::string& extra = "") {
  std::string t = std::to_string(kServerTime);
  return R"({"error":0,"info":"","server":"http://test/grammar/","data_server":"http://test/data/",)"
         R"("voice_server":"http://test/video/","update":0,"welcome":"http://test/welcome.png",)"
         R"("question_time":)" + t + R"(,"point_time":)" + t + R"(,"questionpoint_time":)" + t +
         R"(,"book_time":)" + t + R"(,"lesson_time":)" + t + extra + "}";
}

inline std::string CheckReply(const std::string& extra = "") {
  return R"({"error":0,"id":42,"salt":"s4lt","phone":"13800000001","firstlogin":0,"online":0,)"
         R"("active_time":"2024-04-30 08:00:00")" + extra + "}";
}

// Books and pers are pasted in as raw JSON arrays, while username goes between quotes without
// escaping. The default list leaves out book 60001, though kBooks has it.
inline std::string SignInReply(const std::string& books = "[30001,10001]",
                               const std::string& pers = "[]", int bookId = 10001,
                               const std::string& username = "alice", int logLevel = 4) {
  return R"({"error":0,"username":")" + username + R"(","nickname":"Ali","avatarstatus":1,"sex":2,)"
         R"("birthday":"2008-03-04","company":"c","intro":"hi","school_id":7,"school_name":" 一中 ",)"
         R"("class_id":3,"teacher_id":9,"teacher_name":"王老师","phone":"13800000001",)"
         R"("continuous_logindays":4,"login_point":20,"server_time":"2024-05-01 15:30:00",)"
         R"("is_enable_sound":1,"book_id":)" + std::to_string(bookId) +
         R"(,"user_group":3,"user_log_level":)" + std::to_string(logLevel) +
         R"(,"first_login":"2023-09-01 10:00:00","book_list":)" + books + R"(,"per_list":)" + pers +
         R"(,"stat_total":{"complete_question":11,"complete_lesson":2,"study_sec":300,)"
         R"("valid_sec":200,"click_times":50,"right_click":40,"wrong_click":8,"outtime_times":2}})";
}

// Fits the sample data: lesson 102 belongs to book 10001 in kLessons, and the status starts with
// 8, one of that lesson's questions.
inline std::string RecordsReply() {
  return R"({"error":0,"lesson_list":[{"book_id":10001,"lesson_id":102,"box_id":3,"right":4,)"
         R"("wrong":1,"overtime":0,"study_time":"2024-04-29 10:00:00","study_loop":0,)"
         R"("question_status":"8,2,1,0;"}]})";
}

class LoginFixture : public ::testing::Test {
 protected:
  LoginFixture() {
    namespace fs = std::filesystem;
    registry.Add<Login>("Login");
    registry.Add<Init>("Init");
    registry.Add<LoginLightAnima>("LoginLightAnima");
    registry.Add<LogViewer>("LogViewer");
    registry.Add<DocumentPanel>("DocumentPanel");
    registry.Add<LineFeedFixed>("LineFeedFixed");
    // The process id keeps parallel test runs apart and the counter keeps tests within one process
    // apart, giving for example login-assets-4711-0, then login-assets-4711-1.
    assets = fs::temp_directory_path() /
             ("login-assets-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(assets / "scenes");
    fs::copy_file(fs::path(GRAMMAR_SOURCE_DIR) / "assets/scenes/Login.json",
                  assets / "scenes/Login.json");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before NewApp can load from the folder.
    std::ofstream(assets / "scenes/Main.json")
        << R"({"name":"Main","rect":{"anchorMin":[0,0],"anchorMax":[1,1],"size":[0,0]}})";
    NewApp();
  }
  ~LoginFixture() override {
    // The globals were given a pointer to the app's services, so they go before the app does.
    globals.reset();
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(assets, ec);
  }

  // Drops the old globals before replacing the app whose services they point to, then builds both
  // anew in the opposite order.
  void NewApp() {
    globals.reset();
    app = std::make_unique<headless::TestApp>(registry, assets.string());
    globals.emplace(&app->services);
    SetServers();
    app->prefs.SetInt("first_use", 0);
  }
  // The next start of the app: fresh process state, the same data folder, preferences and
  // credential store.
  void Restart() {
    // The TestApp object itself stays, which is what preserves its files and preferences. Clearing
    // http starts the request counts from zero, and tests queue their replies again afterwards.
    ResetGlobalsForTest(&app->services);
    SetServers();
    app->http.Clear();
  }
  void SetServers() {
    Global::WebServer = "http://test/api/";
    Global::DataServer = "http://test/data/";
    Global::Server = "http://test/grammar/";
    Global::VoiceServer = "http://test/video/";
    Global::ProductWebsite = "https://example.test/";
  }

  // Replies for one name are served in the order they were routed, so a test that wants a failing
  // or odd reply routes it before calling this.
  void RouteStartUp(const std::string& version = VersionReply()) {
    app->http.Route("version.php", version);
    app->http.Route("welcome.png", "PNG");
    app->http.Route("g_lesson.dat", common::EncodeDataFile(kLessons));
    app->http.Route("g_book.dat", common::EncodeDataFile(kBooks));
    app->http.Route("00000000000.mp4", "MP4DATA");
  }
  void RouteSignIn(const std::string& login = SignInReply()) {
    // The account check comes first and the sign-in second, both to userinfo.php, so these two
    // lines must keep their order.
    app->http.Route("userinfo.php", CheckReply());
    app->http.Route("userinfo.php", login);
    app->http.Route("g_question.dat", common::EncodeDataFile(kQuestions));
    app->http.Route("g_point.dat", common::EncodeDataFile(kPoints));
    app->http.Route("g_qpoint.dat", common::EncodeDataFile(kLinks));
    app->http.Route("userstudy.php", RecordsReply());
  }

  // Usable only while the Login scene is loaded; code that steps frames checks the scene name
  // first, since a sign-in moves on to Main.
  Login& login() { return *app->Scene().ControllerAs<Login>(); }
  void Start() {
    app->Load("Login");
    app->Step(0.5);
  }
  void SignIn(const std::string& name = "alice", const std::string& pwd = "Secret123") {
    app->Get<ui::InputField>("iName")->SetText(name);
    app->Get<ui::InputField>("iPwd")->SetText(pwd);
    app->Click("bLogin");
    app->Step(0.5);
  }
  int Gets(const std::string& suffix) {
    int n = 0;
    for (auto& r : app->http.RequestsTo(suffix)) n += r.method == "GET";
    return n;
  }
  // Writes a cached data file with a given modification time.
  void Cache(const std::string& name, const std::string& text, std::int64_t mtime) {
    app->files.WriteAtomic(name, common::EncodeDataFile(text));
    // Set after the write, because writing the file gives it a new time of its own.
    app->files.SetModifiedTime(name, mtime);
  }
  void CacheAll(std::int64_t mtime) {
    Cache("g_lesson.dat", kLessons, mtime);
    Cache("g_book.dat", kBooks, mtime);
    Cache("g_question.dat", kQuestions, mtime);
    Cache("g_point.dat", kPoints, mtime);
    Cache("g_qpoint.dat", kLinks, mtime);
  }

  // Static because gtest builds a new fixture object for each test, and the number has to carry on
  // from one to the next.
  static int& counter() {
    static int n = 0;
    return n;
  }

  // Members are destroyed in reverse order, so the registry, which is declared first, outlives the
  // app built from it.
  engine::BehaviourRegistry registry;
  std::filesystem::path assets;
  std::unique_ptr<headless::TestApp> app;
  std::optional<GlobalsForTest> globals;
};

}  // namespace logintest
