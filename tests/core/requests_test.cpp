/*
 * Pins down the helpers that requests and replies pass through. JSONStr gathers ordered pairs that
 * Global::POST sends as form fields and Global::RequestLogLine renders for the log, while
 * JsonValue, DateTime and ParseInt turn reply text back into values and fall back to a default, an
 * empty optional or a not-ok value on bad input. Global is static state shared by the tests, so
 * those that set or read it first build a GlobalsForTest or run on the CoreTest fixture, which
 * supplies a recording HTTP client and log.
 */
#include <climits>
#include <stdexcept>

#include "Fixture.h"
#include "core/JsonReader.h"

using coretest::CoreTest;

// Both renderings are read before further Adds on purpose: a cached string that an Add failed to
// refresh would show up in the second round. Numbers are stored as text, so 7 comes out quoted in
// ToString.
TEST(JSONStr, OrderReplaceAndRenderings) {
  JSONStr j;
  EXPECT_EQ(j.ToString(), "{}");
  EXPECT_EQ(j.ToUrlPar(), "");
  j.Add("act", "check");
  j.Add("id", 7);
  EXPECT_EQ(j.ToUrlPar(), "act=check&id=7");
  EXPECT_EQ(j.ToString(), R"({"act":"check","id":"7"})");
  // Replacing keeps the place; the caches follow the change.
  j.Add("act", "login");
  j.Add("neg", -2);
  ASSERT_EQ(j.Count(), 3);
  EXPECT_EQ(j.GetEnumerator()[0].first, "act");
  EXPECT_EQ(j["act"], "login");
  EXPECT_EQ(j.ToUrlPar(), "act=login&id=7&neg=-2");
  EXPECT_EQ(j.ToString(), R"({"act":"login","id":"7","neg":"-2"})");
  // operator[] throws for a missing key, so callers must know the key was added.
  EXPECT_THROW((void)j["absent"], std::out_of_range);
  // Nothing is escaped.
  JSONStr k;
  k.Add("a", "x&y\"z\\");
  EXPECT_EQ(k.ToUrlPar(), "a=x&y\"z\\");
  EXPECT_EQ(k.ToString(), "{\"a\":\"x&y\"z\\\"}");
}

TEST(Md5, LowerCaseHex) {
  // The inputs cover the empty string, multi-byte text and a trailing space, which has to be
  // hashed like the other bytes and not trimmed.
  for (std::string in : {"", "abc", "语法", "pass word "}) {
    auto h = Global::Md5(in);
    ASSERT_EQ(h.size(), 32u) << in;
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
  }
  EXPECT_EQ(Global::Md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The password digest: MD5 of (MD5 of the typed password, then the salt).
  EXPECT_EQ(Global::Md5(Global::Md5("abc") + "salt"), Global::Md5("900150983cd24fb0d6963f7d28e17f72salt"));
}

TEST(JsonReader, LenientIntegersTextsAndCounts) {
  auto v = core::JsonValue::Parse(R"( {"a":"3","b":" -2 ","c":3.5,"d":"x","e":7,"f":"3.0",
      "g":"+4","h":99999999999,"i":true,"t":"txt","n":12,"arr":[1,"2"],"o":{"k":1}} )");
  ASSERT_TRUE(v.ok());
  struct Case { const char* member; int want; };
  // Only whole numbers that fit an int are read, whether they arrive as numbers or as text with
  // spaces or a sign. 3.5 and "3.0" give 0 instead of being cut to 3, and so do true, an absent
  // member and 99999999999, which exceeds the int range.
  for (auto c : {Case{"a", 3}, Case{"b", -2}, Case{"c", 0}, Case{"d", 0}, Case{"e", 7},
                 Case{"f", 0}, Case{"g", 4}, Case{"h", 0}, Case{"i", 0}, Case{"absent", 0}})
    EXPECT_EQ(v.Int(c.member), c.want) << c.member;
  EXPECT_EQ(v.Text("t"), "txt");
  EXPECT_EQ(v.Text("absent"), "");
  // Text also accepts a number and returns its digits, the mirror image of Int accepting "3".
  EXPECT_EQ(v.Text("n"), "12");
  EXPECT_EQ(v.Member("arr").Count(), 2);
  EXPECT_EQ(v.Member("arr").At(1).AsInt(), 2);
  // An index past the end yields a not-ok value, so a chain of lookups can go on without a check
  // at each step.
  EXPECT_FALSE(v.Member("arr").At(5).ok());
  EXPECT_EQ(v.Member("o").Count(), 1);
  EXPECT_EQ(v.Member("absent").Count(), 0);
  EXPECT_EQ(v.Member("absent").Member("deeper").Int("x"), 0);

  // ok() tells an unusable reply from an empty one: blank text and HTML fail, while {} parses and
  // simply gives defaults.
  EXPECT_FALSE(core::JsonValue::Parse("   \n").ok());
  EXPECT_FALSE(core::JsonValue::Parse("<html>").ok());
  auto empty = core::JsonValue::Parse("{}");
  EXPECT_TRUE(empty.ok());
  EXPECT_EQ(empty.Int("error"), 0);
  EXPECT_EQ(empty.Text("info"), "");
  // An error code that is not a number reads as 0, i.e. success.
  EXPECT_EQ(core::JsonValue::Parse(R"({"error":"oops"})").Int("error"), 0);
  // U+3000, the ideographic space, takes three bytes in UTF-8, so Trim has to match it as a
  // sequence as well as stripping ASCII blanks.
  EXPECT_EQ(core::Trim("\u3000 ab \r\n"), "ab");
}

TEST(DateTime, FormsAndBadTexts) {
  struct Case { const char* text; const char* want; };
  // Accepted forms end up in one rendering. A missing time means midnight, and a fraction, Z or
  // zone offset is dropped without shifting the clock: 08:09:10+08:00 stays 08:09:10.
  for (auto c : {Case{"2024-05-01 08:09:10", "2024-05-01 08:09:10"},
                 Case{"2024/05/01 08:09:10", "2024-05-01 08:09:10"},
                 Case{" 2024-05-01 ", "2024-05-01 00:00:00"},
                 Case{"2024-5-1 8:09:10", "2024-05-01 08:09:10"},
                 Case{"2024-05-01T08:09:10", "2024-05-01 08:09:10"},
                 Case{"2024-05-01T08:09:10.123Z", "2024-05-01 08:09:10"},
                 Case{"2024-05-01T08:09:10+08:00", "2024-05-01 08:09:10"},
                 Case{"2024-02-29 23:59:59", "2024-02-29 23:59:59"}}) {
    auto t = core::DateTime::Parse(c.text);
    ASSERT_TRUE(t) << c.text;
    EXPECT_EQ(t->ToString(), c.want) << c.text;
  }
  // Rejected are impossible days, months and hours, year zero, trailing text, mixed separators and
  // a date with no separators.
  for (const char* bad : {"", "x", "2023-02-29", "2024-13-01", "2024-05-01 24:00:00",
                          "2024-05-01 08:09:10 junk", "2024-05/01", "0000-01-01", "20240501"})
    EXPECT_FALSE(core::DateTime::Parse(bad)) << bad;
  auto a = *core::DateTime::Parse("2024-05-10 00:00:00");
  auto b = *core::DateTime::Parse("2024-05-01 12:00:00");
  // Nine calendar days apart, less the twelve hours by which b is past midnight, gives 8.5;
  // DaysSince keeps the fraction.
  EXPECT_DOUBLE_EQ(a.DaysSince(b), 8.5);
  EXPECT_EQ(b.Date().ToString(), "2024-05-01 00:00:00");
  EXPECT_LT(b, a);
  EXPECT_EQ(core::DateTime::MinValue().TotalSeconds(), 0);
  EXPECT_EQ(b.Format("yyyy年MM月dd日"), "2024年05月01日");
  // 1970-01-01 is day 719162 of the proleptic calendar.
  EXPECT_EQ(core::DateTime::Parse("1970-01-01")->TotalSeconds(), 719162LL * 86400);
}

TEST_F(CoreTest, RequestLogLineMasksSecrets) {
  JSONStr j;
  j.Add("act", "reset");
  j.Add("id", 5);
  j.Add("pwd", "digest");
  j.Add("pwd_old", "old");
  j.Add("pwd_new", "new");
  j.Add("vcode", "1234");
  // The value here equals a masked key's name, which shows that masking goes by key and not by
  // content.
  j.Add("name", "pwd");
  EXPECT_EQ(Global::RequestLogLine("Tag:", "http://h/userreg.php", j),
            "Tag:http://h/userreg.php?act=reset&id=5&pwd=***&pwd_old=***&pwd_new=***&vcode=***&name=pwd");
  EXPECT_EQ(j["pwd"], "digest");  // the list itself is untouched
}

TEST_F(CoreTest, PostSendsPairsInOrderAndLogsOnlyInDebugMode) {
  JSONStr j;
  j.Add("act", "check");
  // The ampersand must reach the client unescaped inside its own field; the pairs are handed over
  // separately, not as a joined string.
  j.Add("name", "a&b");
  http.Route("userinfo.php", "{}");
  auto r = Global::POST("http://h/userinfo.php", j);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->StartError().empty());
  ASSERT_EQ(http.Requests().size(), 1u);
  EXPECT_EQ(http.Requests()[0].method, "POST");
  EXPECT_EQ(http.Requests()[0].url, "http://h/userinfo.php");
  EXPECT_EQ(http.Requests()[0].fields, (platform::FormFields{{"act", "check"}, {"name", "a&b"}}));

  Global::Log("hidden");
  Global::Warn("hidden");
  Global::Error("hidden");
  // PlatformLog ignores DebugMode, so it is the one line recorded while the three calls above stay
  // silent.
  Global::PlatformLog("always");
  ASSERT_EQ(log.Lines(), std::vector<std::string>{"always"});
  Global::DebugMode = 1;
  Global::Warn("shown");
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.levels.back(), platform::Log::Level::Warning);
  EXPECT_EQ(Global::GetSDKInt(), 0);  // no Android runtime here
}

TEST(Global, WithoutServicesPostReportsNotStarted) {
  GlobalsForTest none(nullptr);
  // Callers still get a request object when there are no services. It is already done and carries
  // a start error, so a loop polling IsDone ends at once.
  auto r = Global::POST("http://h/x.php", JSONStr{});
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->StartError().empty());
  EXPECT_TRUE(r->IsDone());
  Global::DebugMode = 1;
  Global::Log("nowhere to go");  // must not crash
  EXPECT_EQ(Global::GetSDKInt(), 0);
}

TEST(Global, InitialValuesAndLookups) {
  GlobalsForTest none(nullptr);
  EXPECT_EQ(Global::User::CurrentBookId, 30001);
  EXPECT_EQ(Global::User::LogLevel, 4);
  EXPECT_EQ(Global::User::EnableFree, 1);
  EXPECT_EQ(Global::VideoList.size(), 101u);
  EXPECT_EQ(Global::YellowColor, engine::Color::FromRGBA8(255, 200, 51));
  EXPECT_EQ(Global::PurpleColor, engine::Color::FromRGBA8(202, 115, 255));
  EXPECT_EQ(Global::GrayColor, engine::Color::FromRGBA8(235, 241, 255));
  // Two books share one id so that the lookup below can show that the first match wins.
  for (int i = 0; i < 2; ++i) {
    BookInfo& b = Global::BookList.Emplace();
    b.BookId = 10005;
    b.BookName = i == 0 ? "first" : "second";
  }
  ASSERT_NE(Global::GetBookById(10005), nullptr);
  EXPECT_EQ(Global::GetBookById(10005)->BookName, "first");
  EXPECT_EQ(Global::GetBookById(1), nullptr);
  EXPECT_EQ(Global::GetQuestion(1), nullptr);
  EXPECT_EQ(Global::GetPointContent(10000, 0), "");
  EXPECT_EQ(Global::User::GetBookPer(30001), nullptr);
  EXPECT_FALSE(Global::UserPermission(30001));
  // Permission follows this list alone: the same book was refused just before it was put in.
  Global::User::BookPermissionList = {30001};
  EXPECT_TRUE(Global::UserPermission(30001));
  // A book id divided by 10000 gives its lexicon: 10005 / 10000 is 1 in integer division.
  EXPECT_EQ(10005 / 10000, Global::LEXICON_JUNIOR);
}

TEST(ParseInt, TheIntegerRule) {
  struct Case { const char* text; std::optional<int> want; };
  // An empty optional means not an integer, which keeps a failed parse distinct from a real 0.
  // Blanks may surround the number but not split it, one sign at most is allowed, and the cases
  // one step beyond either int limit must fail instead of wrapping.
  for (auto c : {Case{"3", 3}, Case{" -2 ", -2}, Case{"+4", 4}, Case{"\t07\r", 7}, Case{"3.5", {}},
                 Case{"x", {}}, Case{"", {}}, Case{"-", {}}, Case{"+-1", {}}, Case{"1 2", {}},
                 Case{"2147483647", 2147483647}, Case{"2147483648", {}}, Case{"-2147483648", INT_MIN},
                 Case{"-2147483649", {}}, Case{"99999999999999999999", {}}})
    EXPECT_EQ(core::ParseInt(c.text), c.want) << c.text;
}

TEST(JsonReader, HostileRepliesDoNotCrash) {
  // Nesting this deep could exhaust the stack of a recursive parser, so it has to be refused as
  // not ok.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto v = core::JsonValue::Parse(deep);
  EXPECT_FALSE(v.ok());
  EXPECT_EQ(v.Int("error"), 0);
  // Moderate nesting (and brackets inside strings) still parse.
  auto ok = core::JsonValue::Parse(std::string(100, '[') + "\"[[[{\"" + std::string(100, ']'));
  EXPECT_TRUE(ok.ok());
  auto copy = ok;
  EXPECT_TRUE(copy.IsArray());
  // Covers a truncated object, invalid UTF-8, control bytes, a number too large for a double and a
  // cut-off literal. Only the defaults read from them are fixed here, not whether ok() holds.
  for (const char* bad : {"{\"error\":", "{\"a\":\"\xff\xfe\"}", "\x01\x02", "{\"error\":1e999}", "nul"}) {
    auto r = core::JsonValue::Parse(bad);
    EXPECT_EQ(r.Int("error"), 0) << bad;
    EXPECT_EQ(r.Text("info"), "") << bad;
  }
  // A record reply that cannot be parsed is reported as -1.
  EXPECT_EQ(Global::LoadBookRecord(deep), -1);
}
