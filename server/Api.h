#pragma once
// The endpoints of the app's protocol, independent of the HTTP transport: each takes the
// request's form fields and returns the JSON reply.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "server/Course.h"
#include "server/CredentialCache.h"
#include "server/Storage.h"
#include "server/Time.h"

namespace server {

// The fields of one request (the first value of each name) and the address of the client
// that sent it.
class Form {
 public:
  Form() = default;
  explicit Form(const std::map<std::string, std::string>& fields)
      : fields_(fields.begin(), fields.end()) {}
  void Set(std::string name, std::string value) { fields_[std::move(name)] = std::move(value); }
  std::optional<std::string> Text(std::string_view name) const;
  // A whole decimal number (surrounding white space and a sign allowed); none otherwise.
  std::optional<std::int64_t> Int(std::string_view name) const;

  void SetClient(std::string address) { client_ = std::move(address); }
  const std::string& Client() const { return client_; }

 private:
  std::map<std::string, std::string, std::less<>> fields_;
  std::string client_;
};

// How often an attacker may try (server/Limits.h).
struct ApiLimits {
  // Wrong passwords and wrong recovery codes against one account.
  LimitRule account{5, 15 * 60, 60, 30 * 60};
  // The same from one client address, whatever the account: several learners may share one
  // (a school's network), so it admits more.
  LimitRule address{20, 15 * 60, 60, 30 * 60};
  // Verification-code messages asked for from one client address.
  LimitRule sends{10, 15 * 60, 60, 30 * 60};
};

struct ApiConfig {
  std::string publicRoot = "http://127.0.0.1/";  // ends with "/"
  int minMajor = 1, minMinor = 0, minRevision = 0;
  int onlineMinutes = 5;  // an unclean sign-out counts as online this long after the last request
  int iterations = 100000;  // PBKDF2 rounds for new verifiers
  ApiLimits limits;
};

// Percent-decodes a URL query component, '+' as space. Malformed escapes stay as they are.
std::string UrlDecode(std::string_view s);

// The account record for a new user with the given plain password.
NewUser MakeNewUser(std::string_view name, std::string_view password, std::string_view phone,
                    int group, std::int64_t now, int iterations);

// Gives each data file its time: kept while its built text is unchanged, moved on when it
// changed (ChangedDataTime).
void StampDataFiles(Storage& storage, const std::vector<DataFile>& files, std::int64_t now);
// The time of a data file that changes at `now`: past that second and past its old time. An
// app fetches a file whose time is later than its copy's, and that copy may be from this very
// second.
std::int64_t ChangedDataTime(const std::optional<DataFileStamp>& old, std::int64_t now);

class Api {
 public:
  Api(Storage& storage, const Course& course, const Clock& clock, ApiConfig config);

  void SetPublicRoot(std::string root);

  // Each endpoint's reply, as JSON text.
  std::string Version(const Form& f);
  std::string UserInfo(const Form& f);
  std::string UserStudy(const Form& f);
  std::string UserConfig(const Form& f);
  std::string UserReg(const Form& f);

  // When the data file last changed (0 when it has no stamp).
  std::int64_t DataFileTime(std::string_view name);

  // Empty when the database answers; otherwise why not.
  std::string Unhealthy();

 private:
  enum class PasswordCheck { Right, Wrong, Waiting };
  std::optional<User> Authenticate(const Form& f, nlohmann::json& refusal);
  // Every check of a password: refused unchecked while the account or the client address
  // waits; counted against the account when the slow derivation runs (forgotten when it
  // matched), against the address when it did not match.
  // `user`: the account `id` when there is one; `digestOf` gives the digest to check for it
  // (the app sends it, a password change the old password itself).
  PasswordCheck CheckPassword(std::int64_t id, const std::function<std::string(const User&)>& digestOf,
                              const std::string& client, std::optional<User>* user, std::int64_t* wait);
  std::vector<Limit> SignInLimits(std::int64_t userId, const std::string& client) const;
  void StorePassword(std::int64_t id, const User& u, std::string_view plain);
  std::vector<int> PermittedBooks(const User& u, std::vector<BookRight>* rights = nullptr);
  bool Permitted(const User& u, int bookId);
  nlohmann::json StatTotal(const User& u, const Totals& totals);
  std::optional<User> FindByNameOrPhone(const std::string& name);
  // Counts a code message asked for from the address; the refusal when it must wait.
  std::optional<nlohmann::json> CountSend(const std::string& client);
  nlohmann::json SendCode(const std::string& purpose, const std::string& key,
                          const std::string& phone);
  // `counted`: what wrong codes count against besides the client address.
  std::optional<nlohmann::json> CheckCode(const std::string& purpose, const std::string& key,
                                          const std::string& code, const std::string& counted,
                                          const std::string& client);

  nlohmann::json VersionInfo(const Form& f);
  nlohmann::json Config(const Form& f);
  nlohmann::json Check(const Form& f);
  nlohmann::json Login(const Form& f);
  nlohmann::json Logout(const Form& f);
  std::string Load(const Form& f);
  nlohmann::json Save(const Form& f);
  nlohmann::json Practice(const Form& f);
  nlohmann::json History(const Form& f);
  nlohmann::json SaveAnswer(const User& u, const RunResult& result);
  nlohmann::json Send(const Form& f);
  nlohmann::json Register(const Form& f);
  nlohmann::json Forget(const Form& f);
  nlohmann::json ForgetReset(const Form& f);
  nlohmann::json ChangeName(const Form& f);
  nlohmann::json Reset(const Form& f);

  Storage& storage_;
  const Course& course_;
  const Clock& clock_;
  ApiConfig config_;
  mutable std::mutex rootMutex_;
  CredentialCache credentials_;
  std::array<std::mutex, 64> checkLocks_;
  std::vector<int> freeBooks_;  // category 3: everyone may study them
};

}  // namespace server
