/*
 * Implements the Linux side of the platform services: files, preferences, secrets, device facts,
 * the log, opening pages and the choice of folders. DiskFiles turns relative names into paths and
 * hands its writes and removals to a queue, while its queries look at or wait for what is queued,
 * so that callers see their own changes. JsonPreferences and the file form of DesktopCredentials
 * sit on the Files interface and write their whole JSON text back at a change; the first keeps its
 * values in memory, the second reads them again on every call. MigrateOldLayout has to run before
 * anything creates files in the new folders, because it leaves alone whatever already exists
 * there.
 */
#include "platform/Desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include <libsecret/secret.h>

#include "core/common/Codec.h"
#include "core/common/SharedData.h"

namespace fs = std::filesystem;

namespace platform {

// ---------------------------------------------------------------------------------------
bool SyncFolder(const std::string& dir) {
  // The parent path of a bare file name such as "prefs.json" is empty, which stands for the
  // current folder here.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Asks for the parent first and then makes its own level: with only /a present, /a/b/c makes /a/b
// and then /a/b/c. Folders that already exist keep their permissions, and an existing path that is
// not a folder gives false.
bool MakePrivateFolders(const std::string& dir) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return !dir.empty() && S_ISDIR(st.st_mode);
  fs::path parent = fs::path(dir).parent_path();
  // The root is its own parent, so this comparison keeps the recursion from calling itself for
  // ever there.
  if (parent != fs::path(dir) && !MakePrivateFolders(parent.string())) return false;
  // EEXIST counts as success because another process may make the folder between the stat and
  // here, and because "/a/b/" has the parent "/a/b", which the recursion has just made.
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode) {
  std::error_code ec;
  // A failure is not checked here, since it shows up as a failed open below. Parents made this way
  // get the default permissions; `mode` applies to the file alone.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The temporary file sits in the target's own folder because a rename is atomic only within one
  // file system. The process id keeps two processes apart, but not two threads, so writes to one
  // path must not overlap within a process.
  std::string tmp = path + ".part" + std::to_string(::getpid());
  // O_EXCL: a file left at this name by a crash is never reused with its old permissions.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return false;
  std::size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    // A write may take fewer bytes than asked, for example 4096 of 10000; the loop then goes on
    // from byte 4096.
    off += static_cast<std::size_t>(n);
  }
  // The bytes must be on the disk before the rename, or a power cut could leave the final name on
  // an empty or partial file.
  bool ok = ::fsync(fd) == 0;
  // The close stands on the left of && so that the descriptor is released even when the fsync
  // failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself lives in the folder: without this a power cut may bring the old file back.
  SyncFolder(fs::path(path).parent_path().string());
  // The folder flush does not change the result: the new content is already in place under its
  // final name.
  return true;
}

DiskFiles::DiskFiles(std::string dataDir) : dir_(std::move(dataDir)) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
}

// `name` has to be a single path segment, because Resolve compares it with the part before the
// first slash. Queued work carries a path resolved when it was posted, so a later Mount does not
// redirect it.
void DiskFiles::Mount(const std::string& name, std::string dir) { mounts_[name] = std::move(dir); }

// An absolute path passes unchanged. With "video" mounted at /c/video, "video/a.mp4" becomes
// /c/video/a.mp4, while "videos/a.mp4" has the head "videos" and stays under the data folder. A
// name without a slash is all head, so "video" alone gives the mounted folder itself.
std::string DiskFiles::Resolve(const std::string& relative) const {
  if (!relative.empty() && relative[0] == '/') return relative;
  std::string head = relative.substr(0, relative.find('/'));
  if (auto it = mounts_.find(head); it != mounts_.end())
    return it->second + relative.substr(head.size());
  return dir_ + "/" + relative;
}

bool DiskFiles::Exists(const std::string& relative) const {
  const std::string path = Resolve(relative);
  queue_.WaitFor(path);
  std::error_code ec;
  return fs::exists(path, ec);
}

// Runs at once and not through the queue. The answer comes from looking at the path afterwards, so
// a folder that was already there is a success and a plain file of that name is not.
bool DiskFiles::MakeDir(const std::string& relative) {
  std::error_code ec;
  fs::create_directories(Resolve(relative), ec);
  return fs::is_directory(Resolve(relative), ec);
}

std::optional<std::string> DiskFiles::Read(const std::string& relative) const {
  const std::string path = Resolve(relative);
  // A path with queued work is answered from the queue without touching the disk, whose content is
  // still the older one. `newest` starts out empty, so unless Pending fills it in, the file reads
  // as absent.
  if (std::optional<std::string> newest; queue_.Pending(path, &newest)) return newest;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

bool DiskFiles::Await(WriteQueue::Kind kind, const std::string& relative, std::string bytes) {
  // Through the queue, so that it lands after what was asked for before.
  const std::string path = Resolve(relative);
  // The handle is kept because the outcome is read from it, and Ok() means something only after
  // the wait below.
  FileWritePtr w = queue_.Post(kind, path, std::move(bytes));
  queue_.WaitFor(path);
  return w->Ok();
}

bool DiskFiles::WriteAtomic(const std::string& relative, const std::string& bytes) {
  return Await(WriteQueue::Kind::Write, relative, bytes);
}

bool DiskFiles::WritePrivate(const std::string& relative, const std::string& bytes) {
  return Await(WriteQueue::Kind::WritePrivate, relative, bytes);
}

FileWritePtr DiskFiles::WriteAtomicLater(const std::string& relative, std::string bytes,
                                         FileWriteDone done) {
  return queue_.Post(WriteQueue::Kind::Write, Resolve(relative), std::move(bytes), std::move(done));
}

FileWritePtr DiskFiles::WritePrivateLater(const std::string& relative, std::string bytes,
                                          FileWriteDone done) {
  return queue_.Post(WriteQueue::Kind::WritePrivate, Resolve(relative), std::move(bytes),
                     std::move(done));
}

FileWritePtr DiskFiles::RemoveLater(const std::string& relative, FileWriteDone done) {
  return queue_.Post(WriteQueue::Kind::Remove, Resolve(relative), {}, std::move(done));
}

std::vector<std::string> FileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code is tested after each step, so a folder that cannot be opened gives no names and
  // an error halfway ends the list with those found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
  // The file system gives entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> DiskFiles::List(const std::string& relativeDir) const {
  // Trailing slashes are dropped so that "video/" and "video" wait on the same path in the queue;
  // a lone "/" is kept.
  std::string dir = Resolve(relativeDir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  queue_.WaitFor(dir, true);
  return FileNamesIn(dir);
}

bool DiskFiles::Remove(const std::string& relative) {
  return Await(WriteQueue::Kind::Remove, relative, {});
}

// Whole seconds since the epoch, so two changes within the same second can give the same value.
// Nothing is returned when the path cannot be examined.
std::optional<std::int64_t> DiskFiles::ModifiedTime(const std::string& relative) const {
  const std::string path = Resolve(relative);
  queue_.WaitFor(path);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// ---------------------------------------------------------------------------------------
JsonPreferences::JsonPreferences(Files& files, std::string fileName)
    : files_(files), fileName_(std::move(fileName)) {
  auto text = files_.Read(fileName_);
  if (!text) return;
  // With exceptions turned off, text that does not parse gives a discarded value, which is not an
  // object and so fails the next check.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return;  // a damaged file is replaced at the next change
  // Only integers and strings are taken in. Values of other kinds are not kept, so the next Save
  // writes the file without them.
  for (auto& [k, v] : j.items()) {
    if (v.is_number_integer()) ints_[k] = v.get<int>();
    else if (v.is_string()) strings_[k] = v.get<std::string>();
  }
}

bool JsonPreferences::Has(const std::string& key) const {
  return strings_.count(key) != 0 || ints_.count(key) != 0;
}

// An integer is also readable as text: after SetInt("volume", 7) this gives "7". GetInt does not
// convert the other way, so a stored string "7" is no integer there.
std::optional<std::string> JsonPreferences::GetString(const std::string& key) const {
  if (auto it = strings_.find(key); it != strings_.end()) return it->second;
  if (auto it = ints_.find(key); it != ints_.end()) return std::to_string(it->second);
  return std::nullopt;
}

std::optional<int> JsonPreferences::GetInt(const std::string& key) const {
  if (auto it = ints_.find(key); it != ints_.end()) return it->second;
  return std::nullopt;
}

void JsonPreferences::SetString(const std::string& key, const std::string& value) {
  // A key lives in one of the two maps at a time. Left in both, it would still answer GetInt with
  // the old number, and Save, which writes the integers last, would put that number over the new
  // string.
  ints_.erase(key);
  strings_[key] = value;
  Save();
}

void JsonPreferences::SetInt(const std::string& key, int value) {
  strings_.erase(key);
  ints_[key] = value;
  Save();
}

void JsonPreferences::Remove(const std::string& key) {
  strings_.erase(key);
  ints_.erase(key);
  Save();
}

void JsonPreferences::Save() {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : strings_) j[k] = v;
  for (auto& [k, v] : ints_) j[k] = v;
  // In the background: the keys are answered from memory, and a later read of the file
  // sees these bytes.
  files_.WriteAtomicLater(fileName_, j.dump(2));
}

// ---------------------------------------------------------------------------------------
namespace {
const char* kCredentialFile = "credentials.json";
}

namespace {

// Entries are scoped to the data folder, so that two folders (two test runs, say) never see
// each other's secrets.
const SecretSchema* Schema() {
  // Static, because the returned pointer has to outlive the call. Stored entries are matched by
  // the schema name and both attributes, so changing any of these leaves existing secrets unfound.
  static const SecretSchema schema = {
      "org.quorlix.grammar.Credential",
      SECRET_SCHEMA_NONE,
      {{"folder", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

}  // namespace

DesktopCredentials::DesktopCredentials(Files& files, bool tryKeyring) : files_(files) {
  // The keyring needs a desktop session bus; without one the owner-only file serves.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!tryKeyring || !bus || !*bus) return;
  GError* error = nullptr;
  // Looks up a key only to learn whether the keyring answers. A missing entry gives null without
  // an error, so only an error means the file must serve. The choice is made once and holds for
  // the object's lifetime.
  gchar* probe = secret_password_lookup_sync(Schema(), nullptr, &error, "folder",
                                             files_.DataDir().c_str(), "key", "probe", nullptr);
  if (probe) secret_password_free(probe);
  if (error) {
    g_error_free(error);
    return;
  }
  keyring_ = true;
}

std::map<std::string, std::string> DesktopCredentials::LoadFile() const {
  std::map<std::string, std::string> values;
  auto text = files_.Read(kCredentialFile);
  if (!text) return values;
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object()) return values;
  for (auto& [k, v] : j.items())
    if (v.is_string()) {
      // Base64 so that any bytes survive the JSON text; the file itself is owner-only.
      auto raw = common::Base64Decode(v.get<std::string>());
      // An entry that does not decode is skipped, and the others still load.
      if (raw) values[k] = std::string(raw->begin(), raw->end());
    }
  return values;
}

std::string DesktopCredentials::FileText(const std::map<std::string, std::string>& values) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, v] : values) j[k] = common::Base64Encode(v);
  return j.dump();
}

std::optional<std::string> DesktopCredentials::Get(const std::string& key) const {
  if (keyring_) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, "folder",
                                                files_.DataDir().c_str(), "key", key.c_str(), nullptr);
    // An error and a missing secret look the same to the caller: both give no value.
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    // Copied first, because the returned buffer belongs to libsecret's allocator and has to be
    // released with its own function.
    std::string out = secret;
    secret_password_free(secret);
    return out;
  }
  auto values = LoadFile();
  if (auto it = values.find(key); it != values.end()) return it->second;
  return std::nullopt;
}

bool DesktopCredentials::SetInKeyring(const std::string& key, const std::string& secret) {
  GError* error = nullptr;
  // The label is what keyring programs show to the user; lookups go by the attributes and not by
  // this text.
  std::string label = "Quorlix语法版 " + key;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           secret.c_str(), nullptr, &error, "folder",
                                           files_.DataDir().c_str(), "key", key.c_str(), nullptr);
  if (error) g_error_free(error);
  return ok;
}

bool DesktopCredentials::Set(const std::string& key, const std::string& secret) {
  if (keyring_) return SetInKeyring(key, secret);
  // All secrets share one file, so the others are loaded and written back along with the changed
  // one.
  auto values = LoadFile();
  values[key] = secret;
  return files_.WritePrivate(kCredentialFile, FileText(values));
}

FileWritePtr DesktopCredentials::SetLater(const std::string& key, const std::string& secret,
                                          FileWriteDone done) {
  if (keyring_) {
    // The keyring call blocks until it is answered, so the handle is already finished and `done`
    // has run before this returns.
    return FileWrite::Finished(SetInKeyring(key, secret), done);
  }
  // The file's newest bytes are read back from the queue, so a Get sees the secret at once.
  auto values = LoadFile();
  values[key] = secret;
  return files_.WritePrivateLater(kCredentialFile, FileText(values), std::move(done));
}

void DesktopCredentials::Remove(const std::string& key) {
  if (keyring_) {
    GError* error = nullptr;
    secret_password_clear_sync(Schema(), nullptr, &error, "folder", files_.DataDir().c_str(), "key",
                               key.c_str(), nullptr);
    if (error) g_error_free(error);
    return;
  }
  auto values = LoadFile();
  // Nothing is written when the key was not there. Otherwise the removal is queued, and its
  // outcome is not reported.
  if (values.erase(key)) files_.WritePrivateLater(kCredentialFile, FileText(values));
}

// ---------------------------------------------------------------------------------------
DesktopDevice::DesktopDevice(int screenWidth, int screenHeight)
    : width_(screenWidth), height_(screenHeight) {}

std::string DesktopDevice::VersionText() const { return GRAMMAR_VERSION; }

// Only the exact text "1" counts; "true" or "yes" leaves this false.
bool IsDevelopmentRun() {
  const char* v = std::getenv("GRAMMAR_DEV");
  return v && std::string(v) == "1";
}

bool DesktopDevice::IsDevelopmentHost() const { return IsDevelopmentRun(); }

// Takes the first word of the first id file that has one, and falls back to the host name, which
// is neither unique nor fixed.
std::string DesktopDevice::UniqueId() const {
  for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream in(p);
    std::string id;
    if (in >> id && !id.empty()) return id;
  }
  // Zero-filled, with one byte held back from the call, so the text stays terminated even when a
  // long name is cut.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

std::string DesktopDevice::OsDescription() const {
  struct utsname u;
  if (::uname(&u) != 0) return "Linux";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

// ---------------------------------------------------------------------------------------
FileLog::FileLog(std::string path, Level echoFrom, std::uintmax_t maxBytes)
    : path_(std::move(path)), echoFrom_(echoFrom), maxBytes_(maxBytes) {
  if (path_.empty()) return;
  std::error_code ec;
  fs::create_directories(fs::path(path_).parent_path(), ec);
  auto size = fs::file_size(path_, ec);
  // On an error file_size returns the largest possible value, which would look like a full log; a
  // file that does not exist yet must count as 0.
  size_ = ec ? 0 : size;
  if (size_ >= maxBytes_) Rotate();
  else out_.open(path_, std::ios::app);
}

void FileLog::Rotate() {
  out_.close();
  std::error_code ec;
  fs::rename(path_, path_ + ".1", ec);
  // Truncating keeps the file in step with the zero size below even when the rename failed and the
  // old text is still at this path.
  out_.open(path_, std::ios::trunc);
  size_ = 0;
}

void FileLog::Write(Level level, const std::string& line) {
  const char* tag = level == Level::Info ? "I" : level == Level::Warning ? "W" : "E";
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
  std::string full = std::string(stamp) + " " + tag + " " + line;
  if (level >= echoFrom_) std::cerr << full << '\n';
  if (out_) {
    // The extra 1 is the newline. With a limit of 100 and 90 bytes written, a 9-character line
    // fills the file exactly and stays, while a 10-character one rotates first. An empty file is
    // not rotated, so a line longer than the limit is still written.
    if (size_ > 0 && size_ + full.size() + 1 > maxBytes_) Rotate();
    out_ << full << '\n';
    // Flushed line by line, so that the last lines before a crash are in the file.
    out_.flush();
    size_ += full.size() + 1;
  }
  // Kept without time and level, and also when the file cannot be written. The oldest line goes
  // once there are more than 200.
  recent_.push_back(line);
  if (recent_.size() > 200) recent_.pop_front();
}

// Gives the newest lines, oldest of them first; asking for more than are kept returns what there
// is.
std::vector<std::string> FileLog::Recent(std::size_t max) const {
  std::size_t n = std::min(max, recent_.size());
  return std::vector<std::string>(recent_.end() - static_cast<std::ptrdiff_t>(n), recent_.end());
}

// ---------------------------------------------------------------------------------------
namespace {
// Runs the opener as a grandchild so that nothing is left to reap and the frame loop never
// waits for it.
void SpawnDetached(const std::vector<std::string>& argv) {
  // Built before the fork, since in a process with several threads the child should not allocate
  // memory. The pointers refer to the strings in `argv`, which live until this function returns;
  // `argv` must not be empty.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    // The middle process exits at once, so the wait below is short and the system adopts and reaps
    // the opener. Both leave through _exit, which does not run the parent's exit handlers or flush
    // its buffers a second time. A failed start is not reported to the caller.
    if (::fork() == 0) {
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::_exit(0);
  }
  if (child > 0) {
    int status;
    ::waitpid(child, &status, 0);
  }
}
}  // namespace

std::string DesktopBrowser::PagePath(const std::string& assetPath) const {
  for (const auto& dir : dirs_) {
    std::string path = dir + "/" + assetPath;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  // When no folder has the page, the path still points into the first one, so the opener is given
  // a file that does not exist.
  return dirs_.empty() ? assetPath : dirs_.front() + "/" + assetPath;
}

void DesktopBrowser::OpenLocalPage(const std::string& assetPath, const std::string&,
                                   const std::string&) {
  SpawnDetached({"xdg-open", PagePath(assetPath)});
}

void DesktopBrowser::OpenUrl(const std::string& url) { SpawnDetached({"xdg-open", url}); }

// ---------------------------------------------------------------------------------------
namespace {

// $VAR/quorlix-grammar, or $HOME/FALLBACK/quorlix-grammar; a relative $VAR is ignored, as
// the XDG rules say.
std::string XdgPlace(const char* var, const char* fallback) {
  if (const char* x = std::getenv(var); x && x[0] == '/') return std::string(x) + "/" + common::kAppDirName;
  if (const char* h = std::getenv("HOME"); h && *h)
    return std::string(h) + "/" + fallback + "/" + common::kAppDirName;
  // Without a usable variable or HOME, this is a dot folder relative to the current directory.
  return std::string(".") + common::kAppDirName;
}

// Moves `from` to `to` (also across file systems); false leaves `from` as it was.
bool MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Only a move between file systems goes on to the copy; any other failure, such as missing
  // permission, ends here.
  if (ec != std::errc::cross_device_link) return false;
  // Copying is not atomic, so it goes to a neighbouring name, and the rename then puts the
  // complete file in place. A leftover ".part" is overwritten.
  fs::path part = to;
  part += ".part";
  if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) return false;
  fs::rename(part, to, ec);
  if (ec) {
    fs::remove(part, ec);
    return false;
  }
  // The source goes only after the copy is in place. If it cannot be deleted, the move still
  // counts as done.
  fs::remove(from, ec);
  return true;
}

}  // namespace

Places DefaultPlaces() {
  // The order follows the fields of Places: data, cache, state.
  return {XdgPlace("XDG_DATA_HOME", ".local/share"), XdgPlace("XDG_CACHE_HOME", ".cache"),
          XdgPlace("XDG_STATE_HOME", ".local/state")};
}

std::string DefaultDataDir() { return DefaultPlaces().data; }

std::vector<std::string> MigrateOldLayout(const Places& places) {
  std::vector<std::string> lines;
  std::error_code ec;
  const fs::path data = places.data;
  auto move = [&](const fs::path& from, const fs::path& to) {
    if (fs::exists(to, ec)) return;  // the new place wins; the old copy is left alone
    if (MoveFile(from, to)) lines.push_back("moved " + from.string() + " to " + to.string());
    else lines.push_back("could not move " + from.string() + " to " + to.string());
  };
  // When both folders are the same, the videos are already where they belong.
  if (fs::path(places.cache) != data && fs::is_directory(data / "video", ec)) {
    for (const auto& e : fs::directory_iterator(data / "video", ec))
      if (e.is_regular_file(ec)) move(e.path(), fs::path(places.cache) / "video" / e.path().filename());
    fs::remove(data / "video", ec);  // only when it is empty now
  }
  if (fs::path(places.state) != data && !fs::exists(fs::path(places.state) / "log.txt", ec)) {
    // The older log goes first because the check above looks at log.txt alone. If the run stops
    // between the two, the next one still finds no log.txt in the new place and carries on; the
    // other way round, log.txt.1 would stay behind.
    for (const char* name : {"log.txt.1", "log.txt"})
      if (fs::is_regular_file(data / name, ec)) move(data / name, fs::path(places.state) / name);
  }
  return lines;
}

}  // namespace platform
