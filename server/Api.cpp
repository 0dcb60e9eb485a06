/*
 * Answers the app's form requests with JSON text: version check, sign-in, study records, settings
 * and accounts. An entry point with several actions picks the handler by `act`; the handler checks
 * its fields, reads or changes Storage and builds a reply whose `error` is 0 on success and
 * negative on refusal. Handlers for a signed-in learner call Authenticate first, which goes
 * through CheckPassword and its attempt limits. Besides Storage, requests share the public root
 * under rootMutex_, the remembered credentials and the locks for slow password checks.
 */
#include "server/Api.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "server/Address.h"
#include "server/Crypto.h"

namespace server {

using nlohmann::json;

namespace {

const char* const kBadParam = "参数错误";
const char* const kNoRight = "没有该课本的使用权限";
const char* const kNoLesson = "该课程不存在";
const char* const kWrongPassword = "密码错误";
const char* const kUnknownUser = "用户名不存在，请检查后重新输入";
const char* const kBadPhone = "请输入正确的手机号";
const char* const kBadForgetName = "请输入正确的用户名或手机号";
const char* const kBadCode = "验证码错误";
const char* const kCodeExpired = "验证码已过期";
const char* const kCodeVoid = "验证码错误次数过多，请重新获取";
const char* const kPasswordRule = "密码最小8位，需同时包含大小写字母和数字，不能包含其他字符";
const char* const kNameRule = "新用户名最小8位，以小写字母开头，只能包含小写字母、数字和下划线";
const char* const kNameTaken = "用户名已存在";
const char* const kPhoneTaken = "手机号已注册";
const char* const kTooFrequent = "发送过于频繁，请稍后再试";
const char* const kNoPhone = "该账号未绑定手机号，请联系客服";

// In seconds, 600 in all; the message text in SendCode also says 10 minutes, so the two must
// change together.
constexpr std::int64_t kCodeLifetime = 10 * 60;
// Seconds that must pass between two codes, handed to IssueCode as the minimum interval.
constexpr std::int64_t kCodeInterval = 60;
constexpr int kCodeTries = 5;
constexpr int kLoginPointPerDay = 5;
constexpr std::int64_t kActivityStep = 10;
// In bytes, measured after the report has been URL-decoded.
constexpr std::size_t kMaxReport = 20000;
// In bytes of the raw question status, tested before the text is scanned.
constexpr std::size_t kMaxStatus = 100000;
// A practice run has at most this many questions, each answered at most this many times.
constexpr std::size_t kMaxPracticeQuestions = 100;
constexpr int kMaxPracticeAnswers = 1000;
// The reply code of a refusal while a limit waits; `retry_after` says for how many seconds.
constexpr int kWaitError = -5;

json Reply(int error, const std::string& info = "") { return json{{"error", error}, {"info", info}}; }

// `retry_after` carries the wait in seconds for the app, while the text names it in minutes for
// the learner.
json WaitReply(std::int64_t wait, const char* what = "尝试次数过多") {
  json r = Reply(kWaitError, std::string(what) + "，请" + std::to_string(WaitMinutes(wait)) + "分钟后再试");
  r["retry_after"] = wait;
  return r;
}

std::string Text(const json& reply) {
  // Bytes that are not valid UTF-8 are replaced; with the library's default handler dump would
  // throw and the request would get no reply.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Appends `s` as a JSON string: plain printable ASCII as it stands, anything else as the
// JSON library writes it.
void AppendString(std::string& out, std::string_view s) {
  // Quotes, backslashes and control characters need escaping, and bytes from 0x7f up need the
  // library's UTF-8 handling, so one such character sends the whole string the slow way.
  bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7f && c != '"' && c != '\\';
  });
  if (!plain) {
    out += Text(json(std::string(s)));
    return;
  }
  out += '"';
  out += s;
  out += '"';
}

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  // Some non-blank character exists here, so the second search cannot fail. For "  ab " b is 2 and
  // the last is 3, which gives a length of 2.
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool IsPhone(std::string_view s) {
  return s.size() == 11 && std::all_of(s.begin(), s.end(), IsDigit);
}
bool IsRecoveryName(std::string_view s) {
  return s.size() >= 4 && std::all_of(s.begin(), s.end(), [](char c) {
           return IsDigit(c) || IsLower(c) || IsUpper(c) || c == '_';
         });
}
bool IsCode(std::string_view s) { return s.size() == 6 && std::all_of(s.begin(), s.end(), IsDigit); }
// Callers pass the trimmed text; a blank left inside it still fails, as only letters and digits
// are allowed.
bool IsPassword(std::string_view s) {
  return s.size() >= 8 && std::all_of(s.begin(), s.end(), [](char c) {
           return IsDigit(c) || IsLower(c) || IsUpper(c);
         }) &&
         std::any_of(s.begin(), s.end(), IsDigit) && std::any_of(s.begin(), s.end(), IsLower) &&
         std::any_of(s.begin(), s.end(), IsUpper);
}
// The first character must be a letter, so a chosen name can never pass IsPhone and be taken for
// somebody's number in FindByNameOrPhone.
bool IsNewName(std::string_view s) {
  return s.size() >= 8 && IsLower(s[0]) && std::all_of(s.begin(), s.end(), [](char c) {
           return IsDigit(c) || IsLower(c) || c == '_';
         });
}

// "qid,right,wrong,overtime;" groups of non-negative numbers.
// Run ids name files on the device: 1 to 64 letters, digits, '-' and '_'.
bool IsRunId(std::string_view s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

// A count the app sends: a whole number from 0 up to the 32-bit limit.
std::optional<int> Count(const Form& f, std::string_view name) {
  // Form::Int reads 64 bits, so 3000000000 arrives whole and is refused here instead of wrapping
  // when narrowed to int.
  auto n = f.Int(name);
  if (!n || *n < 0 || *n > 0x7fffffff) return std::nullopt;
  return static_cast<int>(*n);
}

// Accepts groups of four numbers such as "12,3,1,0;" in one pass, counting the fields closed so
// far in the current group. Empty text passes as no groups at all, and the length of a number is
// not limited here.
bool IsQuestionStatus(std::string_view s) {
  int fields = 0;
  bool digits = false;
  for (char c : s) {
    if (IsDigit(c)) {
      digits = true;
    } else if (c == ',' || c == ';') {
      // A separator must follow at least one digit, so "1,,2" fails.
      if (!digits) return false;
      digits = false;
      ++fields;
      // The fourth field, and no other, must be closed by a semicolon: "1,2;" fails at the second
      // field and "1,2,3,4," at the fourth.
      if ((c == ';') != (fields == 4)) return false;
      if (c == ';') fields = 0;
    } else {
      return false;
    }
  }
  // Refuses text that stops inside a group: "1,2,3,4" ends with three closed fields and open
  // digits.
  return fields == 0 && !digits;
}

// The groups of a well-formed status as practice answers, one per question (repeated groups
// added together); none when a number is out of range.
std::optional<std::vector<PracticeCount>> ParsePracticeStatus(std::string_view s) {
  // The text must have passed IsQuestionStatus; the loop relies on finding a separator after each
  // number and on four numbers to a group.
  std::vector<PracticeCount> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    long long v[4] = {};
    for (long long& n : v) {
      std::size_t end = s.find_first_of(",;", pos);
      std::string_view digits = s.substr(pos, end - pos);
      // Nine digits reach at most 999999999, which fits an int, so neither from_chars nor the
      // casts below can overflow. Leading zeros count as digits too.
      if (digits.size() > 9) return std::nullopt;
      std::from_chars(digits.data(), digits.data() + digits.size(), n);
      pos = end + 1;
    }
    // The question id v[0] has no such limit here; Practice checks it against the questions of the
    // book.
    if (v[1] > kMaxPracticeAnswers || v[2] > kMaxPracticeAnswers || v[3] > kMaxPracticeAnswers)
      return std::nullopt;
    PracticeCount c{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                    static_cast<int>(v[3])};
    // "5,1,0,0;5,0,2,0;" becomes a single entry for question 5 with 1 right and 2 wrong, at the
    // place of its first group.
    auto same = std::find_if(out.begin(), out.end(), [&](const PracticeCount& p) { return p.questionId == c.questionId; });
    if (same == out.end()) {
      out.push_back(c);
    } else {
      same->right += c.right;
      same->wrong += c.wrong;
      same->overtime += c.overtime;
    }
  }
  return out;
}

// Writes the form ParsePracticeStatus reads, with a semicolon after the last group as well; no
// counts give an empty string.
std::string PracticeStatus(const std::vector<PracticeCount>& counts) {
  std::string out;
  for (const auto& c : counts)
    out += std::to_string(c.questionId) + "," + std::to_string(c.right) + "," +
           std::to_string(c.wrong) + "," + std::to_string(c.overtime) + ";";
  return out;
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A field that is missing gives none, while one sent empty gives an empty string; handlers use the
// difference to refuse incomplete forms.
std::optional<std::string> Form::Text(std::string_view name) const {
  auto it = fields_.find(name);
  if (it == fields_.end()) return std::nullopt;
  return it->second;
}

// The whole trimmed text must be a number that fits 64 bits: " +12 " gives 12, while "12a", blank
// text and larger values give none.
std::optional<std::int64_t> Form::Int(std::string_view name) const {
  auto t = Text(name);
  if (!t) return std::nullopt;
  std::string_view s = Trim(*t);
  // from_chars accepts a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "a%2Bb+c" becomes "a+b c". A percent sign without two hex digits after it is kept as it stands,
// so "100%" comes through unchanged and decoding never fails.
std::string UrlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 &&
               HexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      // Skips the two hex digits; the loop itself steps over the percent sign.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The password is hashed twice. The first digest uses `salt`, which Check hands to the app so that
// it can send the digest as `pwd`; the stored verifier is a PBKDF2 of that digest with a salt of
// its own, which these replies do not include.
NewUser MakeNewUser(std::string_view name, std::string_view password, std::string_view phone,
                    int group, std::int64_t now, int iterations) {
  NewUser u;
  u.name = std::string(name);
  u.phone = std::string(phone);
  u.salt = RandomHex(3);
  u.verifierSalt = RandomHex(16);
  // Kept with the account, so a later change of the configured count leaves existing verifiers
  // usable.
  u.iterations = iterations;
  u.verifier = Pbkdf2Hex(PasswordDigest(password, u.salt), u.verifierSalt, iterations);
  u.group = group;
  u.created = now;
  return u;
}

// Gives each data file a time that moves only when its content does: a new file gets `now`, an
// unchanged hash keeps its old stamp, and a changed one gets a later time. VersionInfo reports
// these times.
void StampDataFiles(Storage& storage, const std::vector<DataFile>& files, std::int64_t now) {
  for (const auto& f : files) {
    std::string hash = Sha256Hex(f.text);
    auto old = storage.DataFile(f.name);
    if (old && old->hash == hash) continue;
    storage.SetDataFile(f.name, {hash, old ? ChangedDataTime(old, now) : now});
  }
}

// The result is later than both the clock and the old stamp, even after the clock was set back:
// with an old time of 1000 and now 900 it is max(901, 1001) = 1001.
std::int64_t ChangedDataTime(const std::optional<DataFileStamp>& old, std::int64_t now) {
  return std::max(now + 1, old ? old->time + 1 : 0);
}

Api::Api(Storage& storage, const Course& course, const Clock& clock, ApiConfig config)
    : storage_(storage), course_(course), clock_(clock), config_(std::move(config)) {
  // Collected once here; PermittedBooks adds these books to those of every user.
  for (const auto& b : course_.books)
    if (b.category == 3) freeBooks_.push_back(b.id);
}

void Api::SetPublicRoot(std::string root) {
  // VersionInfo appends paths directly, so the root must end in a slash; an empty root becomes
  // "/".
  if (root.empty() || root.back() != '/') root += '/';
  std::lock_guard lock(rootMutex_);
  config_.publicRoot = std::move(root);
}

std::int64_t Api::DataFileTime(std::string_view name) {
  // A file that was never stamped has time 0, as in the version reply.
  auto stamp = storage_.DataFile(name);
  return stamp ? stamp->time : 0;
}

// Turns the exception of a failing ping into its message; an empty string means that storage
// answered.
std::string Api::Unhealthy() {
  try {
    storage_.Ping();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The order matters: CheckPassword takes entry 0 as the account's limit and entry 1 as the
// address's.
std::vector<Limit> Api::SignInLimits(std::int64_t userId, const std::string& client) const {
  return {{"signin:account:" + std::to_string(userId), config_.limits.account},
          {"signin:address:" + AddressKey(client), config_.limits.address}};
}

// `digestOf` makes the digest once the account is known, because Reset needs the account's salt
// for it while Authenticate was sent it ready-made. `user` is filled for a known account even when
// the answer is Wrong or Waiting, so a caller may act on it only after Right. `wait` is above 0
// with Waiting.
Api::PasswordCheck Api::CheckPassword(std::int64_t id, const std::function<std::string(const User&)>& digestOf,
                                      const std::string& client, std::optional<User>* user,
                                      std::int64_t* wait) {
  std::int64_t now = clock_.Now();
  auto limits = SignInLimits(id, client);
  *user = storage_.FindUserWithWait(id, limits, now, wait);
  if (!*user) {
    // No account to count against, and no slow check to pay for: the address counts it.
    *wait = storage_.CountAttempt({limits[1]}, now);
    return *wait > 0 ? PasswordCheck::Waiting : PasswordCheck::Wrong;
  }
  // Tested before the remembered digest, so while a limit waits even the right password is put
  // off.
  if (*wait > 0) return PasswordCheck::Waiting;
  const User& u = **user;
  const std::string digest = digestOf(u);
  // A digest that was right before spares the slow PBKDF2 and is not counted as an attempt. An
  // empty digest or an account without iterations never takes this way.
  auto known = [&] { return u.iterations > 0 && !digest.empty() && credentials_.Known(u, digest, now); };
  if (known()) return PasswordCheck::Right;
  // One slow check of an account at a time in this process: the requests of its owner that
  // arrive together find the first one's result remembered, and a burst of guesses is
  // counted one by one.
  std::lock_guard lock(checkLocks_[static_cast<std::size_t>(u.id) % checkLocks_.size()]);
  // Asked again because another request may have finished the check while this one waited for the
  // lock.
  if (known()) return PasswordCheck::Right;
  // Counted against the account before the slow check, so that no number of guesses at once,
  // here or in another process, gets more of them checked than one after another would.
  if ((*wait = storage_.CountAttempt({limits[0]}, now)) > 0) return PasswordCheck::Waiting;
  // An account without iterations has no verifier to compare with, so it is refused before PBKDF2
  // runs. The comparison takes the same time wherever the strings differ.
  if (u.iterations <= 0 || digest.empty() ||
      !ConstantTimeEqual(Pbkdf2Hex(digest, u.verifierSalt, u.iterations), u.verifier)) {
    // The address counts failures only: learners signing in together behind one address
    // must not stand in each other's way.
    storage_.CountAttempt({limits[1]}, now);
    return PasswordCheck::Wrong;
  }
  // Only the account's count is cleared; failures counted against the address stay, whoever signs
  // in from there.
  storage_.ClearAttempts({limits[0].key});
  credentials_.Remember(u, digest, now);
  return PasswordCheck::Right;
}

// `u.salt` stays, so the salt the app got from Check still fits the account; only the verifier and
// its own salt are new.
void Api::StorePassword(std::int64_t id, const User& u, std::string_view plain) {
  std::string vsalt = RandomHex(16);
  storage_.SetPassword(id, Pbkdf2Hex(PasswordDigest(plain, u.salt), vsalt, config_.iterations),
                       vsalt, config_.iterations);
  // The remembered digest belongs to the old password, so it is dropped once the new verifier is
  // stored.
  credentials_.Forget(id);
}

// Gives the user, or none with `refusal` filled in: -2 for missing fields, -4 for a wrong password
// and -5 while a limit waits. An unknown id gets the same answer as a wrong password. The activity
// time is written here too, so even a call that only reads may write.
std::optional<User> Api::Authenticate(const Form& f, json& refusal) {
  auto id = f.Int("id");
  auto pwd = f.Text("pwd");
  if (!id || !pwd) {
    refusal = Reply(-2, kBadParam);
    return std::nullopt;
  }
  std::optional<User> user;
  std::int64_t wait = 0;
  switch (CheckPassword(*id, [&](const User&) { return *pwd; }, f.Client(), &user, &wait)) {
    case PasswordCheck::Right: break;
    case PasswordCheck::Wrong: refusal = Reply(-4, kWrongPassword); return std::nullopt;
    case PasswordCheck::Waiting: refusal = WaitReply(wait); return std::nullopt;
  }
  // Every write is a disk sync; the time of the last activity matters to the second only
  // within the step.
  std::int64_t now = clock_.Now();
  // With the step of 10, a user last active at 100 is not written at 105 but is at 110. The second
  // test covers a clock that was set back, which would otherwise stop the updates until it caught
  // up.
  if (now - user->activeTime >= kActivityStep || now < user->activeTime) {
    std::optional<std::int64_t> online;
    // Only a session that is still online is extended, so a request made after a logout does not
    // bring the account online again.
    if (user->onlineUntil > now && config_.onlineMinutes > 0)
      online = now + config_.onlineMinutes * 60;
    storage_.SetActivity(user->id, now, online);
  }
  // These are the values read before the update, so activeTime is still the earlier one.
  return user;
}

// The ids come back ascending and without duplicates, on which the binary search in Permitted
// relies. `rightsOut` gets only the user's own rights that still hold, without the free books.
std::vector<int> Api::PermittedBooks(const User& u, std::vector<BookRight>* rightsOut) {
  std::set<int> ids;
  std::int64_t today = DayNumber(clock_.Now());
  auto rights = storage_.UserBooks(u.id);
  std::vector<BookRight> kept;
  for (const auto& r : rights) {
    // A right is good through its expiry day; a super user's rights never end.
    if (r.expire && u.group != 1 && DayNumber(*r.expire) < today) continue;
    ids.insert(r.bookId);
    kept.push_back(r);
  }
  ids.insert(freeBooks_.begin(), freeBooks_.end());
  if (rightsOut) *rightsOut = std::move(kept);
  return {ids.begin(), ids.end()};
}

bool Api::Permitted(const User& u, int bookId) {
  auto ids = PermittedBooks(u);
  return std::binary_search(ids.begin(), ids.end(), bookId);
}

// The totals are a parameter because Save has newer ones than the user record it read. A mastered
// lesson that the course no longer contains still counts as a lesson but adds no questions.
json Api::StatTotal(const User& u, const Totals& t) {
  int lessons = 0, questions = 0;
  for (int id : storage_.MasteredLessons(u.id)) {
    ++lessons;
    if (const Lesson* l = course_.FindLesson(id)) questions += static_cast<int>(l->questions.size());
  }
  return json{{"complete_question", questions}, {"complete_lesson", lessons},
              {"study_sec", t.studySec},        {"valid_sec", t.validSec},
              {"click_times", t.clickTimes},    {"right_click", t.rightClick},
              {"wrong_click", t.wrongClick},    {"outtime_times", t.outtimeTimes}};
}

// ---- version.php -------------------------------------------------------------------------

std::string Api::Version(const Form& f) { return Text(VersionInfo(f)); }

json Api::VersionInfo(const Form& f) {
  // All six must be there, although the values of `platform` and `soft` play no further part.
  for (const char* name : {"act", "platform", "major", "minor", "revision", "soft"})
    if (!f.Text(name)) return Reply(-2, kBadParam);
  auto major = f.Int("major"), minor = f.Int("minor"), revision = f.Int("revision");
  if (*f.Text("act") != "check" || !major || !minor || !revision) return Reply(-2, kBadParam);
  // Copied under the lock so that SetPublicRoot never waits for the storage reads below.
  std::string root;
  {
    std::lock_guard lock(rootMutex_);
    root = config_.publicRoot;
  }
  // Compared part by part as numbers: 1.9.5 is below 2.0.0, but 1.10.0 is not below 1.9.0.
  auto below = std::tuple(*major, *minor, *revision) <
               std::tuple<std::int64_t, std::int64_t, std::int64_t>(
                   config_.minMajor, config_.minMinor, config_.minRevision);
  // An outdated app still gets error 0 and all the addresses; `update` and the text tell it apart.
  json r = Reply(0, below ? "你的版本已经过期，请退出之后下载新版本" : "");
  r["update"] = below ? 1 : 0;
  r["server"] = root + "grammar/";
  r["data_server"] = root + "api/grammar/";
  r["voice_server"] = root + "video/grammar/point/";
  r["welcome"] = root + "static/welcome.png";
  // Each reply member with the data file whose stamp it reports; the names must match those given
  // to StampDataFiles, or the time stays 0.
  const std::pair<const char*, const char*> times[] = {{"question_time", "g_question.dat"},
                                                       {"point_time", "g_point.dat"},
                                                       {"questionpoint_time", "g_qpoint.dat"},
                                                       {"book_time", "g_book.dat"},
                                                       {"lesson_time", "g_lesson.dat"}};
  for (auto [member, file] : times) {
    auto stamp = storage_.DataFile(file);
    r[member] = stamp ? stamp->time : 0;
  }
  return r;
}

// ---- userinfo.php ------------------------------------------------------------------------

std::string Api::UserInfo(const Form& f) {
  auto act = f.Text("act").value_or("");
  if (act == "check") return Text(Check(f));
  if (act == "login") return Text(Login(f));
  if (act == "logout") return Text(Logout(f));
  return Text(Reply(-2, kBadParam));
}

// The step before signing in, which needs no password: it turns a name or number into the id and
// the salt from which the app makes `pwd`.
json Api::Check(const Form& f) {
  auto name = f.Text("name");
  if (!name) return Reply(-2, kBadParam);
  // A mobile number also names its account, as in password recovery.
  auto user = FindByNameOrPhone(UrlDecode(*name));
  if (!user) return Reply(-1, kUnknownUser);
  std::int64_t now = clock_.Now();
  // Told before the password is typed in vain.
  if (std::int64_t wait = storage_.Blocked(SignInLimits(user->id, f.Client()), now); wait > 0)
    return WaitReply(wait);
  json r = Reply(0);
  r["id"] = user->id;
  r["salt"] = user->salt;
  // Anyone may ask; the full number comes only with the sign-in reply.
  r["phone"] = user->phone.size() >= 7
                   ? user->phone.substr(0, 3) + "****" + user->phone.substr(user->phone.size() - 4)
                   : std::string();
  r["firstlogin"] = user->firstLogin == 0 ? 1 : 0;
  r["online"] = config_.onlineMinutes > 0 && user->onlineUntil > now ? 1 : 0;
  // An account that has never been active shows the time it was created.
  r["active_time"] = FormatDateTime(user->activeTime ? user->activeTime : user->created);
  return r;
}

json Api::Login(const Form& f) {
  // The values are not used; a form without them, or with text in place of a number, is refused
  // before any password check.
  for (const char* name : {"major_ver", "minor_ver", "revision_ver", "client_type"})
    if (!f.Int(name)) return Reply(-2, kBadParam);
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  User& u = *user;
  std::int64_t now = clock_.Now(), today = DayNumber(now);

  LoginState st;
  st.firstLogin = u.firstLogin ? u.firstLogin : now;
  st.loginDays = u.loginDays;
  st.loginPoint = u.loginPoint;
  // Days in a row and points move once a day. With 4 days and a last login on day 100, a login on
  // day 101 makes 5 and one on day 103 starts again at 1; each adds 5 points, and a second login
  // on the same day changes neither.
  if (u.firstLogin == 0 || u.lastLoginDay != today) {
    st.loginDays = (u.firstLogin != 0 && u.lastLoginDay == today - 1) ? u.loginDays + 1 : 1;
    st.loginPoint = u.loginPoint + kLoginPointPerDay;
  }
  st.lastLoginDay = today;
  st.activeTime = now;
  // Zero when online time is switched off, which Check reports as offline.
  st.onlineUntil = config_.onlineMinutes > 0 ? now + config_.onlineMinutes * 60 : 0;
  storage_.SaveLogin(u.id, st);

  std::vector<BookRight> rights;
  auto books = PermittedBooks(u, &rights);
  json perList = json::array();
  // Lists only rights with an end date; rights without one and the free books appear in
  // `book_list` alone. A super user's past dates are still listed.
  for (const auto& r : rights)
    if (r.expire) perList.push_back(json{{"book", r.bookId}, {"date", FormatDateTime(*r.expire)}});

  json r = Reply(0);
  r["username"] = u.name;
  r["nickname"] = u.nickname.empty() ? u.name : u.nickname;
  r["avatarstatus"] = 0;
  r["sex"] = u.sex;
  if (!u.birthday.empty()) r["birthday"] = u.birthday;  // none given: none sent
  r["company"] = u.company;
  r["intro"] = u.intro;
  r["school_id"] = 0;
  r["school_name"] = "";
  r["class_id"] = 0;
  r["teacher_id"] = 0;
  r["teacher_name"] = "";
  r["phone"] = u.phone;
  // Taken from `st`, because `u` was read before SaveLogin and still holds the old values.
  r["continuous_logindays"] = st.loginDays;
  r["login_point"] = st.loginPoint;
  r["server_time"] = FormatDateTime(now);
  r["is_enable_sound"] = u.sound;
  r["book_id"] = u.bookId;
  r["user_group"] = u.group;
  r["user_log_level"] = u.logLevel;
  r["first_login"] = FormatDateTime(st.firstLogin);
  r["book_list"] = books;
  r["per_list"] = perList;
  r["stat_total"] = StatTotal(u, u.totals);
  return r;
}

json Api::Logout(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  // Must come after Authenticate, which may just have extended the online time.
  storage_.SetOnlineUntil(user->id, 0);
  return Reply(0);
}

// ---- userstudy.php -----------------------------------------------------------------------

std::string Api::UserStudy(const Form& f) {
  auto act = f.Text("act").value_or("");
  // Load returns finished text, so it is not passed through Text like the others.
  if (act == "load") return Load(f);
  if (act == "save") return Text(Save(f));
  if (act == "practice") return Text(Practice(f));
  if (act == "history") return Text(History(f));
  return Text(Reply(-2, kBadParam));
}

// The largest reply and the most frequent: written straight out, in the member order the
// JSON library gives the other replies.
std::string Api::Load(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return Text(refusal);
  auto book = f.Int("book");
  if (!book || !course_.FindBook(static_cast<int>(*book)) ||
      !Permitted(*user, static_cast<int>(*book)))
    return Text(Reply(-2, kBadParam));
  auto records = storage_.Records(user->id, static_cast<int>(*book));
  // The library sorts members by name, so a new member must go in at its alphabetical place to
  // keep that order.
  std::string out = R"({"error":0,"info":"","lesson_list":[)";
  // About 200 bytes a record are set aside so that the string seldom has to grow; longer records
  // still fit, at the cost of a reallocation.
  out.reserve(out.size() + records.size() * 200);
  bool first = true;
  for (const auto& rec : records) {
    out += first ? R"({"book_id":)" : R"(,{"book_id":)";
    first = false;
    out += std::to_string(rec.bookId);
    out += R"(,"box_id":)" + std::to_string(rec.boxId);
    out += R"(,"lesson_id":)" + std::to_string(rec.lessonId);
    out += R"(,"overtime":)" + std::to_string(rec.overtime);
    out += R"(,"question_status":)";
    // These texts go through AppendString for their quotes and escapes; the numbers need neither.
    AppendString(out, rec.questionStatus);
    out += R"(,"right":)" + std::to_string(rec.right);
    out += R"(,"study_loop":)" + std::to_string(rec.studyLoop);
    out += R"(,"study_time":)";
    AppendString(out, FormatDateTime(rec.studyTime));
    out += R"(,"wrong":)" + std::to_string(rec.wrong);
    out += '}';
  }
  out += R"(],"practice_status":)";
  // An empty string when the learner has no practice counts for the book.
  AppendString(out, PracticeStatus(storage_.Practice(user->id, static_cast<int>(*book))));
  out += '}';
  return out;
}

// Stores a finished lesson run. The order is sign-in, repeated run, then every field, the lesson
// and the right to the book; storage is changed by the one SaveRun at the end, so a refused form
// leaves no part of the run behind.
json Api::Save(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  // A run the device gave an id to: once applied, the same answer again and nothing else.
  const std::string runId = f.Text("run_id").value_or("");
  if (!runId.empty()) {
    if (!IsRunId(runId)) return Reply(-2, kBadParam);
    // Answered before the other fields are read, so a resent run succeeds even if the right to the
    // book has ended since.
    if (auto before = storage_.AppliedRun(user->id, runId)) return SaveAnswer(*user, *before);
  }
  const char* ints[] = {"book_id",   "lesson_id",   "box_id",      "study_loop",
                        "right",     "wrong",       "overtime",    "valid_sec",
                        "wrong_today", "right_today", "click_today", "outtime_today"};
  std::map<std::string, int> v;
  for (const char* name : ints) {
    auto n = Count(f, name);
    if (!n) return Reply(-2, kBadParam);
    v[name] = *n;
  }
  auto status = f.Text("question_status");
  // Count has already refused negative numbers, so box_id is held to 0 through 6 here.
  if (!status || status->size() > kMaxStatus || !IsQuestionStatus(*status) || v["box_id"] > 6)
    return Reply(-2, kBadParam);
  const Lesson* lesson = course_.FindLesson(v["lesson_id"]);
  // The lesson must belong to the book the form names, because the right is checked on that book.
  if (!lesson || lesson->bookId != v["book_id"]) return Reply(-2, kNoLesson);
  if (!Permitted(*user, v["book_id"])) return Reply(-2, kNoRight);

  RunSave save;
  save.runId = runId;
  StudyRecord& rec = save.record;
  rec.bookId = v["book_id"];
  rec.lessonId = v["lesson_id"];
  rec.boxId = v["box_id"];
  rec.studyLoop = v["study_loop"];
  rec.right = v["right"];
  rec.wrong = v["wrong"];
  rec.overtime = v["overtime"];
  rec.questionStatus = *status;
  // The server's clock dates the record, not the device's.
  rec.studyTime = clock_.Now();
  Totals& add = save.add;
  // The app sends a single duration, which is added to both totals.
  add.studySec = add.validSec = v["valid_sec"];
  add.clickTimes = v["click_today"];
  add.rightClick = v["right_today"];
  add.wrongClick = v["wrong_today"];
  add.outtimeTimes = v["outtime_today"];

  // The record the run started from, when the app says: the box step holds only from there.
  if (f.Text("from_box")) {
    // These fields come in groups: `from_box` requires `from_loop`, and `from_right` requires the
    // other counters and `from_status`. An incomplete group refuses the whole run.
    RunStart start;
    auto box = Count(f, "from_box"), loop = Count(f, "from_loop");
    if (!box || !loop) return Reply(-2, kBadParam);
    start.boxId = *box;
    start.studyLoop = *loop;
    const std::string time(Trim(f.Text("from_time").value_or("")));
    // A missing or blank time leaves the start without one; text that cannot be read as a time is
    // refused.
    if (!time.empty()) {
      start.studyTime = ParseDateTime(time);
      if (!start.studyTime) return Reply(-2, kBadParam);
    }
    if (f.Text("from_right")) {
      auto right = Count(f, "from_right"), wrong = Count(f, "from_wrong"),
           overtime = Count(f, "from_overtime");
      auto before = f.Text("from_status");
      if (!right || !wrong || !overtime || !before || before->size() > kMaxStatus ||
          !IsQuestionStatus(*before))
        return Reply(-2, kBadParam);
      // Tells storage that the counters were really sent, as zeros alone could also mean that they
      // were left out.
      start.hasCounters = true;
      start.right = *right;
      start.wrong = *wrong;
      start.overtime = *overtime;
      start.questionStatus = *before;
    }
    save.start = start;
  }
  return SaveAnswer(*user, storage_.SaveRun(user->id, save));
}

// save_status 1: stored as sent; 0: stored, but the lesson kept the box of a newer record
// (box_kept 1). repeated 1: the run had been applied before.
json Api::SaveAnswer(const User& u, const RunResult& result) {
  // `box_kept` and `repeated` are left out when they do not apply, rather than sent as 0.
  json r = Reply(0);
  r["save_status"] = result.boxKept ? 0 : 1;
  if (result.boxKept) r["box_kept"] = 1;
  if (result.repeated) r["repeated"] = 1;
  r["stat_total"] = StatTotal(u, result.totals);
  return r;
}

// A practice run: its answers to questions of one book, added to the learner's practice
// counts; no lesson record changes.
json Api::Practice(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  auto book = f.Int("book_id");
  auto seconds = f.Int("valid_sec");
  auto status = f.Text("question_status");
  if (!book || !seconds || *seconds < 0 || *seconds > 0x7fffffff || !status ||
      status->size() > kMaxStatus || !IsQuestionStatus(*status))
    return Reply(-2, kBadParam);
  const int bookId = static_cast<int>(*book);
  // The range of the 64-bit value is tested first, so the narrowed `bookId` is used only when
  // nothing was lost in the cast.
  if (*book < 0 || *book > 0x7fffffff || !course_.FindBook(bookId) || !Permitted(*user, bookId))
    return Reply(-2, kBadParam);
  auto answers = ParsePracticeStatus(*status);
  // An empty status passes IsQuestionStatus but holds no answers, so it is refused here. The limit
  // of 100 applies after repeated groups have been merged.
  if (!answers || answers->empty() || answers->size() > kMaxPracticeQuestions)
    return Reply(-2, kBadParam);
  // A run the device gave an id to is applied once; the same answer again after that.
  const std::string runId = f.Text("run_id").value_or("");
  if (!runId.empty() && !IsRunId(runId)) return Reply(-2, kBadParam);
  // Gathers the questions of all lessons of the book; a single answer to a question outside it
  // refuses the whole run before anything is stored.
  std::set<int> inBook;
  for (const Lesson& l : course_.lessons)
    if (l.bookId == bookId) inBook.insert(l.questions.begin(), l.questions.end());
  for (const auto& a : *answers)
    if (!inBook.count(a.questionId)) return Reply(-2, kBadParam);
  // False means that this run id had been applied before, which is answered as a success marked
  // `repeated`.
  const bool applied = storage_.SavePractice(user->id, bookId, *answers, clock_.Now(), *seconds, runId);
  json r = Reply(0);
  r["save_status"] = 1;
  if (!applied) r["repeated"] = 1;
  // Read back after the save, so the app gets its full counts for the book and not just this
  // run's.
  r["practice_status"] = PracticeStatus(storage_.Practice(user->id, bookId));
  return r;
}

// The learner's study calendar: every day with a saved run, in the server's calendar.
json Api::History(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  json days = json::array();
  // Days are kept as day numbers, and 86400 seconds each turn them into a time for FormatDate: day
  // 2 becomes 172800.
  for (const auto& d : storage_.StudyDays(user->id))
    days.push_back(json{{"date", FormatDate(d.day * 86400)}, {"seconds", d.seconds}, {"runs", d.runs}});
  json r = Reply(0);
  r["today"] = FormatDate(clock_.Now());
  r["days"] = std::move(days);
  return r;
}

// ---- userconfig.php ----------------------------------------------------------------------

std::string Api::UserConfig(const Form& f) { return Text(Config(f)); }

json Api::Config(const Form& f) {
  auto act = f.Text("act").value_or("");
  // Tested before Authenticate, so an unknown action costs no password check.
  if (act != "quit" && act != "save" && act != "error") return Reply(-2, kBadParam);
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  if (act == "error") {
    auto content = f.Text("content");
    if (!content) return Reply(-2, kBadParam);
    std::string text = UrlDecode(*content);
    // Trimming only finds out whether the report is blank; it is stored with its blanks.
    if (Trim(text).empty() || text.size() > kMaxReport) return Reply(-2, kBadParam);
    storage_.AddReport(user->id, text, clock_.Now());
    return Reply(0);
  }
  auto book = f.Int("book_id");
  if (!book || !course_.FindBook(static_cast<int>(*book)) ||
      !Permitted(*user, static_cast<int>(*book)))
    return Reply(-2, kBadParam);
  // Stays empty for "save", which sets only the current book; "quit" must also send the sound
  // switch as 0 or 1.
  std::optional<int> sound;
  if (act == "quit") {
    auto s = f.Int("is_enable_sound");
    if (!s || (*s != 0 && *s != 1)) return Reply(-2, kBadParam);
    sound = static_cast<int>(*s);
  }
  storage_.SetConfig(user->id, sound, static_cast<int>(*book));
  return Reply(0);
}

// ---- userreg.php -------------------------------------------------------------------------

std::string Api::UserReg(const Form& f) {
  auto act = f.Text("act").value_or("");
  if (act == "send") return Text(Send(f));
  if (act == "reg") return Text(Register(f));
  if (act == "forget") return Text(Forget(f));
  if (act == "forget_reset") return Text(ForgetReset(f));
  if (act == "change_name") return Text(ChangeName(f));
  if (act == "reset") return Text(Reset(f));
  return Text(Reply(-2, kBadParam));
}

// None means that the sending may go on. Send and Forget call this before they look up an account,
// so requests that end in "taken" or "unknown" count as well.
std::optional<json> Api::CountSend(const std::string& client) {
  Limit sends{"send:address:" + AddressKey(client), config_.limits.sends};
  if (std::int64_t wait = storage_.CountAttempt({sends}, clock_.Now()); wait > 0)
    return WaitReply(wait, "发送次数过多");
  return std::nullopt;
}

// `purpose` and `key` must be the same here and in CheckCode: the phone for "reg", the user id for
// "forget".
json Api::SendCode(const std::string& purpose, const std::string& key, const std::string& phone) {
  std::string code = RandomDigits(6);
  CodeIssue issue;
  issue.purpose = purpose;
  issue.key = key;
  issue.phone = phone;
  // The code itself goes only into the message; UseCode later compares hashes.
  issue.codeHash = Sha256Hex(code);
  issue.message = "【Quorlix语法版】您的验证码是" + code + "，10分钟内有效。如非本人操作，请忽略本短信。";
  issue.now = clock_.Now();
  issue.expires = issue.now + kCodeLifetime;
  issue.minInterval = kCodeInterval;
  // A refusal here means that the last code is less than the minimum interval old, and no success
  // is reported.
  if (!storage_.IssueCode(issue)) return Reply(-3, kTooFrequent);
  json r = Reply(0, "验证码发送成功");
  r["send_ret"] = 1;
  return r;
}

// None means that the code was right; anything else is the reply to send. `counted` names what
// wrong codes count against, a phone or an account.
std::optional<json> Api::CheckCode(const std::string& purpose, const std::string& key,
                                   const std::string& code, const std::string& counted,
                                   const std::string& client) {
  // Text that is not six digits cannot be a code, so it is refused without being counted.
  if (!IsCode(code)) return Reply(-3, kBadCode);
  std::int64_t now = clock_.Now();
  std::vector<Limit> limits = {{"code:" + counted, config_.limits.account},
                               {"code:address:" + AddressKey(client), config_.limits.address}};
  // As with passwords: counted against the account first, against the address when wrong.
  std::int64_t wait = storage_.Blocked(limits, now);
  // Not counted while a limit already waits, so asking again during the wait adds no attempt.
  if (wait <= 0) wait = storage_.CountAttempt({limits[0]}, now);
  if (wait > 0) return WaitReply(wait);
  CodeCheck checked = storage_.UseCode(purpose, key, Sha256Hex(code), now, kCodeTries);
  if (checked == CodeCheck::Ok) {
    storage_.ClearAttempts({limits[0].key});
    return std::nullopt;
  }
  // Expired and used-up codes count against the address too, not just wrong ones.
  storage_.CountAttempt({limits[1]}, now);
  switch (checked) {
    // Already answered above; listed so that the switch covers every result.
    case CodeCheck::Ok:
      return std::nullopt;
    case CodeCheck::Expired:
      return Reply(-3, kCodeExpired);
    case CodeCheck::Exhausted:
      return Reply(-3, kCodeVoid);
    // A code that was never sent gets the same reply as a wrong one.
    case CodeCheck::Missing:
    case CodeCheck::Wrong:
      break;
  }
  return Reply(-3, kBadCode);
}

// The name goes first: registration uses the phone number as the name, so a number may match both
// ways. Only text of 11 digits is tried as a phone.
std::optional<User> Api::FindByNameOrPhone(const std::string& name) {
  if (auto u = storage_.FindUserByName(name)) return u;
  if (IsPhone(name)) return storage_.FindUserByPhone(name);
  return std::nullopt;
}

json Api::Send(const Form& f) {
  auto username = f.Text("username"), phoneField = f.Text("phone");
  if (!username || !phoneField) return Reply(-2, kBadParam);
  std::string phone = UrlDecode(*phoneField);
  // The number is also the new account's name, so both fields must decode to the same 11 digits.
  if (!IsPhone(phone) || UrlDecode(*username) != phone) return Reply(-2, kBadPhone);
  if (auto refused = CountSend(f.Client())) return *refused;
  // Both look-ups are needed, since the number could be one account's phone and another one's
  // name.
  if (storage_.FindUserByPhone(phone) || storage_.FindUserByName(phone))
    return Reply(-3, kPhoneTaken);
  return SendCode("reg", phone, phone);
}

json Api::Register(const Form& f) {
  auto username = f.Text("username"), pwd = f.Text("pwd"), phoneField = f.Text("phone"),
       vcode = f.Text("vcode");
  if (!username || !pwd || !phoneField || !vcode) return Reply(-2, kBadParam);
  std::string phone = UrlDecode(*phoneField);
  if (!IsPhone(phone) || UrlDecode(*username) != phone) return Reply(-2, kBadPhone);
  if (!IsPassword(Trim(*pwd))) return Reply(-2, kPasswordRule);
  if (storage_.FindUserByName(phone)) return Reply(-3, kNameTaken);
  if (storage_.FindUserByPhone(phone)) return Reply(-3, kPhoneTaken);
  // Comes after the other checks, so a weak password or a taken number does not spend a try of the
  // code.
  if (auto refused = CheckCode("reg", phone, std::string(Trim(*vcode)), "phone:" + phone, f.Client()))
    return *refused;
  auto id = storage_.AddUser(MakeNewUser(phone, *pwd, phone, 3, clock_.Now(), config_.iterations));
  // The look-ups and the insert are separate steps, so another registration may have come between
  // them.
  if (!id) return Reply(-3, kPhoneTaken);
  return Reply(0, "注册成功");
}

json Api::Forget(const Form& f) {
  auto username = f.Text("username");
  if (!username) return Reply(-2, kBadParam);
  std::string name = UrlDecode(*username);
  if (!IsPhone(name) && !IsRecoveryName(name)) return Reply(-2, kBadForgetName);
  if (auto refused = CountSend(f.Client())) return *refused;
  auto user = FindByNameOrPhone(name);
  if (!user) return Reply(-1, kUnknownUser);
  // The code can go only to the number stored with the account, so one without a usable number
  // stops here.
  if (!IsPhone(user->phone)) return Reply(-3, kNoPhone);
  // Keyed by the account and not by the text typed, so the code still fits if the learner gives
  // the name now and the number in ForgetReset.
  return SendCode("forget", std::to_string(user->id), user->phone);
}

json Api::ForgetReset(const Form& f) {
  auto username = f.Text("username"), pwd = f.Text("pwd"), vcode = f.Text("vcode");
  if (!username || !pwd || !vcode) return Reply(-2, kBadParam);
  auto user = FindByNameOrPhone(UrlDecode(*username));
  if (!user) return Reply(-1, kUnknownUser);
  if (!IsPassword(Trim(*pwd))) return Reply(-2, kPasswordRule);
  if (auto refused = CheckCode("forget", std::to_string(user->id), std::string(Trim(*vcode)),
                               "account:" + std::to_string(user->id), f.Client()))
    return *refused;
  // Reached only after CheckCode accepted the code for this very account id.
  StorePassword(user->id, *user, *pwd);
  return Reply(0, "密码修改成功");
}

json Api::ChangeName(const Form& f) {
  json refusal;
  auto user = Authenticate(f, refusal);
  if (!user) return refusal;
  auto username = f.Text("username");
  if (!username) return Reply(-2, kBadParam);
  // The decoded temporary lives until the end of this declaration, so the copy is made while the
  // trimmed view still points at it.
  std::string name(Trim(UrlDecode(*username)));
  if (!IsNewName(name)) return Reply(-2, kNameRule);
  // Keeping the current name is a success that writes nothing; RenameUser is not asked about a
  // name the user already holds.
  if (name == user->name) return Reply(0);
  if (!storage_.RenameUser(user->id, name)) return Reply(-3, kNameTaken);
  return Reply(0, "用户名修改成功");
}

json Api::Reset(const Form& f) {
  auto id = f.Int("id");
  auto oldPwd = f.Text("pwd_old"), newPwd = f.Text("pwd_new");
  if (!id || !oldPwd || !newPwd) return Reply(-2, kBadParam);
  std::optional<User> user;
  std::int64_t wait = 0;
  // This form carries the old password as plain text, so the digest is made here with the
  // account's salt, as the app does for `pwd`.
  auto oldDigest = [&](const User& u) { return PasswordDigest(*oldPwd, u.salt); };
  switch (CheckPassword(*id, oldDigest, f.Client(), &user, &wait)) {
    case PasswordCheck::Right: break;
    case PasswordCheck::Wrong: return Reply(-4, "原密码错误");
    case PasswordCheck::Waiting: return WaitReply(wait);
  }
  // Checked only after the old password proved right, so a caller without it learns just that.
  if (!IsPassword(Trim(*newPwd))) return Reply(-2, kPasswordRule);
  StorePassword(user->id, *user, *newPwd);
  // Authenticate is not used here, so the activity time is written separately, with no new online
  // end.
  storage_.SetActivity(user->id, clock_.Now(), std::nullopt);
  return Reply(0, "密码修改成功");
}

}  // namespace server
