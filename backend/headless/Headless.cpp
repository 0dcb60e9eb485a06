/*
 * Supplies a backend without a window and replacements for the platform services that keep their
 * state in memory or in a temporary folder. Time moves only as the caller lets it: requests
 * advance when FakeHttp::Poll is called, held file writes finish in ReleaseWrites, and players
 * read their owner's clock. The requests and players share state with the object that made them,
 * so cancellations and opened paths can be inspected there afterwards.
 */
#include "backend/headless/Headless.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "platform/Desktop.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace headless {

namespace fs = std::filesystem;

// No input can come, so "until input" is a long nap; a second bounds it all the same.
void HeadlessBackend::WaitEvents(double seconds) {
  // Written as a negation so that NaN returns at once too, along with zero and negative times.
  if (!(seconds > 0)) return;
  std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, 1.0)));
}

// --- FakeHttp -------------------------------------------------------------------------------

std::string FakeHttp::Recorded::Field(const std::string& name) const {
  // The first of several fields with the same name wins, and a missing field looks the same as an
  // empty one.
  for (auto& [k, v] : fields)
    if (k == name) return v;
  return "";
}

namespace {

// A request that completes after a set number of polls. With delayFrames at 3, two calls to Poll
// leave it pending and the third completes it; zero or less is raised to 1, so the first call
// does.
class FakeRequest : public platform::HttpRequest {
 public:
  FakeRequest(FakeHttp::Reply reply, bool routed, std::shared_ptr<int> cancelCount)
      : reply_(std::move(reply)), routed_(routed), cancelled_(std::move(cancelCount)) {
    polls_ = std::max(1, reply_.delayFrames);
    // A start error completes the request in the constructor, so it is done before any poll, and
    // Poll then leaves it alone.
    if (!reply_.startError.empty()) {
      startError_ = reply_.startError;
      Complete(true, "request not started: " + startError_, 0, "");
    }
  }
  ~FakeRequest() override {
    // Dropping an unfinished request counts as cancelling it. The counter is shared, so it remains
    // valid even if the FakeHttp has gone first.
    if (!done_) ++*cancelled_;
  }
  const std::string& StartError() const override { return startError_; }
  bool IsDone() const override { return done_; }
  bool Failed() const override { return failed_; }
  const std::string& ErrorText() const override { return error_; }
  long Status() const override { return status_; }
  double Progress() const override { return done_ ? 1.0 : 0.0; }
  const std::string& Text() const override { return text_; }
  void Cancel() override {
    // Complete sets done_, so a cancelled request is not counted again by a second call or by the
    // destructor.
    if (done_) return;
    ++*cancelled_;
    Complete(true, "cancelled", 0, "");
  }
  void Poll() {
    if (done_ || --polls_ > 0) return;
    // The checks run from the broadest failure to the narrowest. An HTTP error keeps its status
    // and body for the caller, while the two before it report status 0 and no text.
    if (!routed_)
      Complete(true, "no reply scripted for this address", 0, "");
    else if (reply_.fail)
      Complete(true, "network error (scripted)", 0, "");
    else if (reply_.status >= 400)
      Complete(true, "HTTP status " + std::to_string(reply_.status), reply_.status, reply_.body);
    else
      Complete(false, "", reply_.status, reply_.body);
  }

 private:
  void Complete(bool failed, std::string error, long status, std::string body) {
    done_ = true;
    failed_ = failed;
    error_ = std::move(error);
    status_ = status;
    text_ = std::move(body);
  }
  FakeHttp::Reply reply_;
  bool routed_;
  std::shared_ptr<int> cancelled_;
  int polls_ = 1;
  bool done_ = false, failed_ = false;
  long status_ = 0;
  std::string startError_, error_, text_;
};

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a suffix longer than
  // the string.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Routing the same suffix again queues another reply behind the earlier ones instead of replacing
// them.
void FakeHttp::Route(const std::string& urlSuffix, Reply reply) {
  for (auto& [suffix, replies] : routes_)
    if (suffix == urlSuffix) {
      replies.push_back(std::move(reply));
      return;
    }
  routes_.emplace_back(urlSuffix, std::deque<Reply>{std::move(reply)});
}

std::vector<FakeHttp::Recorded> FakeHttp::RequestsTo(const std::string& urlSuffix) const {
  std::vector<Recorded> out;
  for (auto& r : requests_) {
    // Without a '?', find gives npos and substr keeps the whole address. Matching both forms lets
    // a suffix be given with or without the query.
    std::string url = r.url.substr(0, r.url.find('?'));
    if (EndsWith(url, urlSuffix) || EndsWith(r.url, urlSuffix)) out.push_back(r);
  }
  return out;
}

int FakeHttp::Pending() const {
  int n = 0;
  for (auto& w : live_)
    if (auto r = w.lock())
      if (!r->IsDone()) ++n;
  return n;
}

platform::HttpRequestPtr FakeHttp::Make(const std::string& method, const std::string& url,
                                        const platform::FormFields& fields) {
  // Recorded before a route is looked up, so requests with no reply or with a start error also
  // show up in RequestsTo.
  requests_.push_back({method, url, fields});
  std::string path = url.substr(0, url.find('?'));
  std::deque<Reply>* best = nullptr;
  std::size_t bestLen = 0;
  // The longest matching suffix wins whatever the order of routing: for /api/user/list,
  // "user/list" beats "list". On equal length the earlier route stays.
  for (auto& [suffix, replies] : routes_)
    if ((EndsWith(path, suffix) || EndsWith(url, suffix)) && (!best || suffix.size() > bestLen)) {
      best = &replies;
      bestLen = suffix.size();
    }
  Reply reply;
  bool routed = best && !best->empty();
  if (routed) {
    // Copied, not moved, because the entry may stay in the queue. With A and B queued, the first
    // request gets A and every later one gets B.
    reply = best->front();
    if (best->size() > 1) best->pop_front();  // the last one repeats
  }
  auto req = std::make_shared<FakeRequest>(std::move(reply), routed, cancelled_);
  // live_ holds only a weak pointer, so the caller's last reference decides the request's life and
  // dropping it registers as a cancellation.
  live_.push_back(req);
  return req;
}

platform::HttpRequestPtr FakeHttp::PostForm(const std::string& url, const platform::FormFields& fields) {
  return Make("POST", url, fields);
}

platform::HttpRequestPtr FakeHttp::Get(const std::string& url) { return Make("GET", url, {}); }

void FakeHttp::Poll() {
  std::vector<std::weak_ptr<platform::HttpRequest>> keep;
  for (auto& w : live_) {
    auto r = w.lock();
    if (!r) continue;
    // The cast holds because Make, which creates nothing but FakeRequest objects, is what fills
    // live_. Requests that are gone or done are left out of keep, so the list does not grow with
    // old ones.
    static_cast<FakeRequest*>(r.get())->Poll();
    if (!r->IsDone()) keep.push_back(w);
  }
  live_ = std::move(keep);
}

// --- preferences, credentials, log ----------------------------------------------------------

std::optional<std::string> MemoryPreferences::GetString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> MemoryPreferences::GetInt(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it, so it is zeroed first. Empty text and
  // trailing characters ("42x") give no value, and the range test is needed where long is wider
  // than int.
  errno = 0;
  long v = std::strtol(it->second.c_str(), &end, 10);
  if (errno || end == it->second.c_str() || *end || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<std::string> MemoryCredentials::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void MemoryLog::Write(Level level, const std::string& line) {
  // lines_ and levels grow together, so the same index in both describes one entry.
  lines_.push_back(line);
  levels.push_back(level);
  if (echo) std::fprintf(stderr, "%s\n", line.c_str());
}

std::vector<std::string> MemoryLog::Recent(std::size_t max) const {
  // The comparison keeps the unsigned subtraction from wrapping: 10 lines with max 3 start at
  // index 7, and 2 lines start at 0.
  std::size_t from = lines_.size() > max ? lines_.size() - max : 0;
  return {lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end()};
}

bool MemoryLog::Contains(const std::string& fragment) const {
  for (auto& l : lines_)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

// --- TempFiles ------------------------------------------------------------------------------

namespace {
// Paths from the app stay inside the data folder.
bool SafeRelative(const std::string& rel) {
  if (rel.empty() || rel[0] == '/') return false;
  // Whole path components are compared, so "a..b" is accepted but "a/../b" is refused even though
  // it would end up inside.
  for (auto& part : fs::path(rel))
    if (part == "..") return false;
  return true;
}
}  // namespace

TempFiles::TempFiles() {
  std::string tmpl = (fs::temp_directory_path() / "grammar-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer, and dir_ can only
  // be taken afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
  dir_ = tmpl;
}

TempFiles::~TempFiles() {
  std::error_code ec;
  // The error_code form is used because an exception must not leave a destructor.
  fs::remove_all(dir_, ec);
}

std::string TempFiles::Resolve(const std::string& relative) const { return dir_ + "/" + relative; }

bool TempFiles::Exists(const std::string& relative) const {
  std::error_code ec;
  return SafeRelative(relative) && fs::exists(Resolve(relative), ec);
}

bool TempFiles::MakeDir(const std::string& relative) {
  if (!SafeRelative(relative)) return false;
  std::error_code ec;
  fs::create_directories(Resolve(relative), ec);
  // create_directories returns false for a folder that already exists, so success is judged by
  // whether the folder is there.
  return fs::is_directory(Resolve(relative), ec);
}

std::optional<std::string> TempFiles::Read(const std::string& relative) const {
  if (!SafeRelative(relative)) return std::nullopt;
  std::ifstream in(Resolve(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempFiles::WriteAtomic(const std::string& relative, const std::string& bytes) {
  if (!SafeRelative(relative)) return false;
  fs::path target = Resolve(relative);
  std::error_code ec;
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
  // The bytes go to a neighbour of the target, which the rename then replaces in one step, so a
  // reader finds the old content or the whole new one. Being in the same folder keeps both on one
  // file system, as rename requires.
  fs::path tmp = target;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // Buffered bytes may fail only when flushed, so the stream is tested after flush(). The block
    // then closes the file before the rename.
    if (!out) {
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

bool TempFiles::WritePrivate(const std::string& relative, const std::string& bytes) {
  // failPrivateWrites makes the call fail before anything on disk is touched.
  if (!SafeRelative(relative) || failPrivateWrites) return false;
  std::string path = Resolve(relative);
  return platform::MakePrivateFolders(fs::path(path).parent_path().string()) &&
         platform::WriteFileAtomic(path, bytes, 0600);
}

platform::FileWritePtr TempFiles::Later(std::function<bool()> work, platform::FileWriteDone done) {
  // When writes are not held, the work runs right here and the caller gets a result that is
  // already finished. Otherwise the caller and held_ share one FileWrite, which stays pending
  // until ReleaseWrites.
  if (!holdWrites) return platform::FileWrite::Finished(work(), done);
  auto w = std::make_shared<platform::FileWrite>();
  held_.push_back({std::move(work), w, std::move(done)});
  return w;
}

void TempFiles::ReleaseWrites() {
  std::vector<Held> held;
  // The list is swapped out first because a callback may request another write. That one lands in
  // the now empty held_, not in the vector being walked, and waits for the next release.
  held.swap(held_);
  for (Held& h : held) {
    // The result is finished before the callback runs, so the callback sees the outcome.
    h.result->Finish(h.work());
    if (h.done) h.done(*h.result);
  }
}

platform::FileWritePtr TempFiles::WriteAtomicLater(const std::string& relative, std::string bytes,
                                                   platform::FileWriteDone done) {
  // The work may run long after this call returns, so it owns copies of the path and bytes; a
  // reference to the argument could dangle.
  return Later([this, relative, bytes = std::move(bytes)] { return WriteAtomic(relative, bytes); },
               std::move(done));
}

platform::FileWritePtr TempFiles::WritePrivateLater(const std::string& relative, std::string bytes,
                                                    platform::FileWriteDone done) {
  return Later([this, relative, bytes = std::move(bytes)] { return WritePrivate(relative, bytes); },
               std::move(done));
}

platform::FileWritePtr TempFiles::RemoveLater(const std::string& relative, platform::FileWriteDone done) {
  return Later([this, relative] { return Remove(relative); }, std::move(done));
}

std::vector<std::string> TempFiles::List(const std::string& relativeDir) const {
  if (!SafeRelative(relativeDir)) return {};
  return platform::FileNamesIn(Resolve(relativeDir));
}

bool TempFiles::Remove(const std::string& relative) {
  if (!SafeRelative(relative)) return false;
  std::error_code ec;
  fs::remove(Resolve(relative), ec);
  // Removing a file that does not exist sets no error, so it counts as success.
  return !ec;
}

std::optional<std::int64_t> TempFiles::ModifiedTime(const std::string& relative) const {
  if (!SafeRelative(relative)) return std::nullopt;
  struct stat st {};
  if (::stat(Resolve(relative).c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

void TempFiles::SetModifiedTime(const std::string& relative, std::int64_t secondsSinceEpoch) {
  struct timespec times[2];
  // Access and modification time are both set, in whole seconds to match what ModifiedTime
  // returns.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(secondsSinceEpoch);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, Resolve(relative).c_str(), times, 0);
}

// --- FakeMediaPlayers -----------------------------------------------------------------------

namespace {

// Imitates playback by arithmetic on the owner's clock, without decoding anything. While playing,
// the position is posMs_ plus the time since startClock_: 500 ms started at 2.0 s reads 2000 ms at
// 3.5 s. It is capped at the duration.
class FakePlayer : public platform::MediaPlayer {
 public:
  explicit FakePlayer(FakeMediaPlayers& owner) : owner_(owner) {}
  bool Open(Location location, const std::string& path, bool autoPlay) override {
    // Recorded before the failure checks, so attempts that fail are listed too.
    owner_.opened.push_back((location == Location::RelativeToDataFolder ? "rel:" : "abs:") + path);
    open_ = false;
    playing_ = paused_ = false;
    posMs_ = 0;
    for (auto& f : owner_.failing)
      if (f == path) return false;
    if (path.empty()) return false;
    open_ = true;
    // Copied at opening, so a later change of the owner's durationMs affects only the next Open.
    durationMs_ = owner_.durationMs;
    if (autoPlay) Play();
    return true;
  }
  void Play() override {
    if (!open_ || playing_) return;
    if (Current() >= durationMs_) posMs_ = 0;
    playing_ = true;
    paused_ = false;
    startClock_ = Now();
  }
  void Pause() override {
    if (!playing_) return;
    // Has to come before playing_ is cleared, since Current would then return the old posMs_ and
    // lose the time just played.
    posMs_ = Current();
    playing_ = false;
    paused_ = true;
  }
  void Stop() override {
    playing_ = paused_ = false;
    posMs_ = 0;
  }
  void SeekMs(double ms) override {
    posMs_ = std::clamp(ms, 0.0, durationMs_);
    // Without restarting the clock base, the time played before the seek would be added to the new
    // position.
    startClock_ = Now();
  }
  // playing_ is not cleared when the end is reached, so the position is compared as well.
  bool IsPlaying() const override { return playing_ && Current() < durationMs_; }
  bool IsPaused() const override { return paused_; }
  bool IsFinished() const override { return open_ && Current() >= durationMs_; }
  bool HasMediaInfo() const override { return open_; }
  double CurrentTimeMs() const override { return Current(); }
  double DurationMs() const override { return open_ ? durationMs_ : 0; }
  bool IsBuffering() const override { return false; }
  float BufferingProgress() const override { return open_ ? 1.0f : 0.0f; }
  int BufferedRangeCount() const override { return open_ ? 1 : 0; }
  bool BufferedRange(int index, double& startMs, double& endMs) const override {
    if (!open_ || index != 0) return false;
    startMs = 0;
    endMs = durationMs_;
    return true;
  }
  bool LatestFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) override {
    if (!open_) return false;
    width = height = 2;
    // Two by two pixels of four bytes each make the 16.
    rgba.assign(16, 0x80);
    return true;
  }

 private:
  // With no clock set, time stands at 0 and a playing position moves only by SeekMs.
  double Now() const { return owner_.clock ? owner_.clock() : 0.0; }
  double Current() const {
    if (!playing_) return posMs_;
    return std::min(durationMs_, posMs_ + (Now() - startClock_) * 1000.0);
  }
  FakeMediaPlayers& owner_;
  bool open_ = false, playing_ = false, paused_ = false;
  double posMs_ = 0, durationMs_ = 0, startClock_ = 0;
};

}  // namespace

std::unique_ptr<platform::MediaPlayer> FakeMediaPlayers::Create() {
  // The player keeps a reference to this object, which must therefore outlive it.
  return std::make_unique<FakePlayer>(*this);
}

}  // namespace headless
