// A change of book against the real reference server: the book screen in-process on the
// headless backend with the real HTTP client, and the real app binary driven by a script from
// sign-in through the book screen back to the home screen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/registry/Registry.h"
#include "backend/headless/Headless.h"
#include "book/Book.h"
#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/JsonReader.h"
#include "core/SignIn.h"
#include "core/TestSupport.h"
#include "platform/CurlHttp.h"
#include "tests/support/E2E.h"
#include "tests/support/TestServer.h"

namespace fs = std::filesystem;
using testsupport::AppRegistry;
using testsupport::Post;
using testsupport::ReadFile;
using testsupport::RunUntil;
using testsupport::TempDir;

namespace {

const char* const kUser = "zhangwei";
const char* const kPassword = "Books2024";
const int kJuniorBook = 10001;
const int kJuniorFirstLesson = 1000101;

// The phone differs between the tests while the book is the same. A book is passed as its id, a
// colon and the expiry date, the date that the book screen later shows.
testsupport::UserOptions JuniorLearner(const std::string& phone) {
  testsupport::UserOptions options;
  options.phone = phone;
  options.books = {std::to_string(kJuniorBook) + ":2030-01-01"};
  return options;
}

// The sign-in reply the server gives the learner now (a fresh sign-in of its own).
core::JsonValue SignInReply(testsupport::TestServer& server) {
  // Uses a client of its own, so it works without the app's services and reports what the server
  // holds, not what the app remembers.
  platform::CurlHttp http;
  const std::string base = server.url() + "grammar/userinfo.php";
  auto check = core::JsonValue::Parse(Post(http, base, {{"act", "check"}, {"name", kUser}}));
  // The check call has to come first: its salt goes into this digest, after the MD5 of the
  // password, and its id goes into the login call.
  std::string pwd = Global::Md5(Global::Md5(kPassword) + check.Text("salt"));
  return core::JsonValue::Parse(
      Post(http, base,
           {{"act", "login"}, {"id", std::to_string(check.Int("id"))}, {"pwd", pwd},
            {"major_ver", "1"}, {"minor_ver", "0"}, {"revision_ver", "12"}, {"client_type", "2"}}));
}

}  // namespace

TEST(BookAgainstServer, ChangingTheBookIsStoredAndItsRecordsAreLoaded) {
  testsupport::TestServer server;
  server.AddUser(kUser, kPassword, JuniorLearner("13800000021"));
  testsupport::RecordOptions record;
  record.right = 5;
  // Stored before the book is changed, so that the load this triggers has something to bring back:
  // box 4 and five right answers.
  server.SetRecord(kUser, kJuniorFirstLesson, 4, record);

  platform::CurlHttp http;  // outlives the screen and its transfers
  headless::TestApp app(AppRegistry(), std::string(GRAMMAR_SOURCE_DIR) + "/assets");
  // Swaps in the real client before Global is pointed at these services, so that requests reach
  // the test server.
  app.services.http = &http;
  GlobalsForTest globals(&app.services);
  // A failed ASSERT inside the helper only leaves the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(testsupport::SignInAsTheAppDoes(server, http, kUser, kPassword));
  // Confirms the starting book, without which the change checked later would prove nothing.
  ASSERT_EQ(Global::User::CurrentBookId, Global::INIT_BOOK_ID);
  ASSERT_EQ(Global::User::EnableJunior, 1);

  app.Load("Book");
  ASSERT_EQ(app.Scene().Name(), "Book");
  auto* book = app.Scene().ControllerAs<Book>();
  ASSERT_NE(book, nullptr);
  // The choices follow the learner's permissions: the free books, plus the junior ones unlocked by
  // the option above.
  EXPECT_EQ(app.Get<ui::Dropdown>("dLexicon")->options, (std::vector<std::string>{"免费", "初中"}));
  // Labels are picked by their position within the item: 0 is the book's name and 3 its status.
  EXPECT_EQ(app.Find("item0")->GetInHierarchy<ui::Label>(3)->text(), "体验课本");

  // The trial book's outline shows its introduction, in the real entry template.
  ASSERT_TRUE(app.Click("item0/bPoint"));
  EXPECT_TRUE(app.Shown("pInfo"));
  BookInfo* trial = Global::GetBookById(Global::INIT_BOOK_ID);
  ASSERT_NE(trial, nullptr);
  auto entries = app.Scene().FindAllWithTag("niLessonPoint");
  ASSERT_FALSE(entries.empty());
  // A position of 0 means that the introduction begins with the first entry's text.
  EXPECT_EQ(trial->Intro.find(entries[0]->GetInHierarchy<ui::Label>(0)->text()), 0u);
  // The content has to be taller than 70 units per entry, so that the list grows with its entries.
  EXPECT_GT(app.Find("nvPoint")->Size().y, 70.0f * static_cast<float>(entries.size()));
  ASSERT_TRUE(app.Click("bInfoOk"));

  ASSERT_TRUE(app.Click("bJunior"));
  ASSERT_EQ(book->GetTmpBookList().size(), 1u);
  engine::Node* item = app.Find("item0");
  EXPECT_EQ(item->GetInHierarchy<ui::Label>(0)->text(), "初中语法");
  // Only the beginning is compared, because the number of days left changes with the clock.
  EXPECT_EQ(item->GetInHierarchy<ui::Label>(3)->text().rfind("2030-01-01到期   还有", 0), 0u)
      << item->GetInHierarchy<ui::Label>(3)->text();
  // Choosing the lexicon has already picked its book, but only as a pending choice that nbOk then
  // confirms.
  EXPECT_EQ(book->GetTmpBookId(), kJuniorBook);

  ASSERT_TRUE(app.Click("nbOk"));
  // Checked before any frames are run, while the request is still under way.
  EXPECT_TRUE(app.Shown("pWait"));
  // Frames have to be run for the transfer to finish and the scene to change.
  ASSERT_TRUE(RunUntil(app, [&] { return app.Scene().Name() == "Main"; }));
  EXPECT_EQ(Global::User::CurrentBookId, kJuniorBook);
  EXPECT_EQ(app.Text("ntBookName"), "初中语法");

  // The new book's records came from the server.
  LessonInfo* lesson = nullptr;
  for (auto& l : Global::LessonList)
    if (l.LessonId == kJuniorFirstLesson) lesson = &l;
  ASSERT_NE(lesson, nullptr);
  EXPECT_EQ(lesson->BoxId, 4);
  EXPECT_EQ(lesson->Right, 5);

  // Leaves the app without a client; the check below makes its own sign-in and so proves that the
  // server stored the change.
  app.services.http = nullptr;
  EXPECT_EQ(SignInReply(server).Int("book_id"), kJuniorBook);
}

TEST(BookScripted, SignInChangeTheBookAndLandOnTheHomeScreen) {
  testsupport::TestServer server;
  server.AddUser(kUser, kPassword, JuniorLearner("13800000022"));
  // A data directory of its own makes this a first start, which is why the script opens with the
  // first-use steps.
  fs::path data = TempDir("book-app-data");
  std::string log;
  // In the script, until waits for a state and expect checks it at once, so an until stands
  // wherever a scene or a reply has to arrive first. The last one waits for the home screen to
  // show the new book, which means the change has gone through before the app ends.
  int rc = testsupport::RunAppScript("--server-root " + server.url(), data,
                     std::string(testsupport::kAcceptFirstUse) + "until bLogin shown\ntype iName " + kUser + "\ntype iPwd " +
                         kPassword +
                         "\nclick bLogin\n"
                         "until nbChangeBook shown\n"
                         "click nbChangeBook\n"
                         "until bJunior shown\n"
                         "expect item0/tBookStatus text 体验课本\n"
                         "click bJunior\n"
                         "expect item0/tBookName text 初中语法\n"
                         "click nbOk\n"
                         "until ntBookName text 初中语法\n",
                     log);
  ASSERT_EQ(rc, 0) << log;
  EXPECT_EQ(SignInReply(server).Int("book_id"), kJuniorBook);
  // Reached only on success; after a failed exit code the directory stays behind for inspection.
  fs::remove_all(data);
}
