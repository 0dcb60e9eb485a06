#pragma once
// The desktop implementations of the platform services (besides HTTP and audio).
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Services.h"
#include "platform/WriteQueue.h"

namespace platform {

// Writes `bytes` to `path` through a temporary file beside it that is created with `mode`
// (before any byte is written) and renamed into place, so the file is either the old or the
// complete new content and a secret is never readable by others, not even half-written.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode);
// Makes `dir` and its missing parents, each readable by the owner only. True when it is there.
bool MakePrivateFolders(const std::string& dir);
// Flushes a folder's entries (a rename, a removal) to the disk.
bool SyncFolder(const std::string& dir);
// The names of the plain files in `dir`, sorted; empty when it cannot be read.
std::vector<std::string> FileNamesIn(const std::string& dir);

// Files in the persistent data folder; writes go to a temporary file and are renamed into
// place. Every write and removal runs on the folder's write-behind queue, in order; the
// waiting ones wait for theirs. The queue is drained when the object goes.
class DiskFiles : public Files {
 public:
  explicit DiskFiles(std::string dataDir);
  // Puts the relative folder `name` (and everything under it) at `dir` instead, e.g. the
  // video store in the cache folder.
  void Mount(const std::string& name, std::string dir);
  std::string DataDir() const override { return dir_; }
  std::string Resolve(const std::string& relative) const override;
  bool Exists(const std::string& relative) const override;
  bool MakeDir(const std::string& relative) override;
  std::optional<std::string> Read(const std::string& relative) const override;
  bool WriteAtomic(const std::string& relative, const std::string& bytes) override;
  bool WritePrivate(const std::string& relative, const std::string& bytes) override;
  std::vector<std::string> List(const std::string& relativeDir) const override;
  bool Remove(const std::string& relative) override;
  std::optional<std::int64_t> ModifiedTime(const std::string& relative) const override;
  FileWritePtr WriteAtomicLater(const std::string& relative, std::string bytes,
                                FileWriteDone done = {}) override;
  FileWritePtr WritePrivateLater(const std::string& relative, std::string bytes,
                                 FileWriteDone done = {}) override;
  FileWritePtr RemoveLater(const std::string& relative, FileWriteDone done = {}) override;
  void Poll() override { queue_.Poll(); }
  bool Busy() const override { return queue_.Busy(); }
  void Drain() override { queue_.Drain(); }

 private:
  bool Await(WriteQueue::Kind kind, const std::string& relative, std::string bytes);
  std::string dir_;
  std::map<std::string, std::string> mounts_;
  mutable WriteQueue queue_;
};

// Preferences in a JSON file, rewritten atomically on every change.
class JsonPreferences : public Preferences {
 public:
  JsonPreferences(Files& files, std::string fileName = "prefs.json");
  bool Has(const std::string& key) const override;
  std::optional<std::string> GetString(const std::string& key) const override;
  std::optional<int> GetInt(const std::string& key) const override;
  void SetString(const std::string& key, const std::string& value) override;
  void SetInt(const std::string& key, int value) override;
  void Remove(const std::string& key) override;

 private:
  void Save();
  Files& files_;
  std::string fileName_;
  std::map<std::string, std::string> strings_;
  std::map<std::string, int> ints_;
};

// Secrets in the desktop keyring (Secret Service) when a session bus answers; otherwise in a
// file of the data folder readable by its owner only.
class DesktopCredentials : public CredentialStore {
 public:
  DesktopCredentials(Files& files, bool tryKeyring);
  std::optional<std::string> Get(const std::string& key) const override;
  bool Set(const std::string& key, const std::string& secret) override;
  FileWritePtr SetLater(const std::string& key, const std::string& secret,
                        FileWriteDone done = {}) override;
  void Remove(const std::string& key) override;
  bool UsingKeyring() const { return keyring_; }

 private:
  std::map<std::string, std::string> LoadFile() const;
  static std::string FileText(const std::map<std::string, std::string>& values);
  bool SetInKeyring(const std::string& key, const std::string& secret);
  Files& files_;
  bool keyring_ = false;
};

// GRAMMAR_DEV=1 in the environment: a development run (debug output, the log on the console).
bool IsDevelopmentRun();

class DesktopDevice : public Device {
 public:
  DesktopDevice(int screenWidth, int screenHeight);
  std::string VersionText() const override;
  bool IsDevelopmentHost() const override;
  std::string PlatformName() const override { return "Linux"; }
  std::string UniqueId() const override;
  std::string OsDescription() const override;
  int AndroidApiLevel() const override { return 0; }
  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  void SetScreenSize(int w, int h) { width_ = w; height_ = h; }

 private:
  int width_, height_;
};

// The platform log: a file that, past `maxBytes`, moves to PATH.1 (replacing the older
// one) and starts afresh, so the log never takes more than twice that; lines from
// `echoFrom` up also go to stderr.
class FileLog : public Log {
 public:
  static constexpr std::uintmax_t kDefaultMaxBytes = 1 << 20;
  FileLog(std::string path, Level echoFrom, std::uintmax_t maxBytes = kDefaultMaxBytes);
  void Write(Level level, const std::string& line) override;
  std::vector<std::string> Recent(std::size_t max) const override;

 private:
  void Rotate();
  std::string path_;
  std::ofstream out_;
  Level echoFrom_;
  std::uintmax_t maxBytes_, size_ = 0;
  std::deque<std::string> recent_;
};

// Opens pages and addresses with the desktop's handler (xdg-open), without a shell.
class DesktopBrowser : public Browser {
 public:
  // A local page is looked up in each folder in turn: the assets folder, then the folders of
  // pages made by the build (the knowledge tree comes from the course).
  explicit DesktopBrowser(std::vector<std::string> pageDirs) : dirs_(std::move(pageDirs)) {}
  void OpenLocalPage(const std::string& assetPath, const std::string& title,
                     const std::string& backCaption) override;
  void OpenUrl(const std::string& url) override;

  // The first folder's file that exists, or the one in the first folder.
  std::string PagePath(const std::string& assetPath) const;

 private:
  std::vector<std::string> dirs_;
};

// Silence, for runs without an audio device.
class SilentAudio : public Audio {
 public:
  void PlayClip(const std::string&, float) override {}
  void StopAll() override {}
  void InitPool(int) override {}
  int LoadPoolSound(const std::string&) override { return 0; }
  void PlayPool(int, float, float, int, int, float) override {}
};

// The app's folders: data (preferences, credentials, course data files), cache (the video
// store) and state (the log).
struct Places {
  std::string data, cache, state;
};

// The XDG places: $XDG_DATA_HOME, $XDG_CACHE_HOME and $XDG_STATE_HOME (or their defaults
// under $HOME) followed by /quorlix-grammar.
Places DefaultPlaces();
std::string DefaultDataDir();

// Moves what an older version kept in the data folder to its own place: the video store
// "video" to the cache folder and "log.txt" (with "log.txt.1") to the state folder. What is
// already in the new place stays; the preferences and the remembered sign-in stay in the
// data folder. Returns a line for the log per move, or per failure (then the old copy stays
// and is used by nobody, but nothing is lost).
std::vector<std::string> MigrateOldLayout(const Places& places);

}  // namespace platform
