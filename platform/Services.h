#pragma once
// The platform services the app and the engine use, each behind a small interface with a real
// implementation (platform/) and a test double (backend/headless/).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileWrite.h"
#include "platform/Http.h"

namespace platform {

// Persistent key/value preferences (a JSON file in the data folder, written atomically).
class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual bool Has(const std::string& key) const = 0;
  virtual std::optional<std::string> GetString(const std::string& key) const = 0;
  virtual std::optional<int> GetInt(const std::string& key) const = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual void SetInt(const std::string& key, int value) = 0;
  virtual void Remove(const std::string& key) = 0;
};

// The protected credential store (the desktop keyring when one answers, otherwise a file
// readable by the owner only). Never logged.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> Get(const std::string& key) const = 0;
  virtual bool Set(const std::string& key, const std::string& secret) = 0;
  virtual void Remove(const std::string& key) = 0;
  // Set without waiting for the disk where the store is a file: the result comes as the
  // handle and, when given, as `done` on the main thread (see Files::WriteAtomicLater). A
  // later Get sees the new secret at once.
  virtual FileWritePtr SetLater(const std::string& key, const std::string& secret,
                                FileWriteDone done = {}) {
    return FileWrite::Finished(Set(key, secret), done);
  }
};

// The app's persistent data folder. Relative paths are relative to it.
class Files {
 public:
  virtual ~Files() = default;
  virtual std::string DataDir() const = 0;
  // The full path: DataDir() + "/" + rel, or under the folder a store is kept in.
  virtual std::string Resolve(const std::string& relative) const = 0;
  virtual bool Exists(const std::string& relative) const = 0;
  virtual bool MakeDir(const std::string& relative) = 0;                // with parents
  virtual std::optional<std::string> Read(const std::string& relative) const = 0;
  // Writes to a temporary file beside the target and renames it into place, so the target is
  // either the old or the complete new content. False (and a log line) on failure.
  virtual bool WriteAtomic(const std::string& relative, const std::string& bytes) = 0;
  // The same for a file that must survive a crash or a power cut and that only the owner may
  // read: the file is owner-only from its first byte, a folder made for it is owner-only, and
  // the rename is synced to the disk before this returns.
  virtual bool WritePrivate(const std::string& relative, const std::string& bytes) = 0;
  // The names of the plain files in a folder, sorted; empty when it does not exist.
  virtual std::vector<std::string> List(const std::string& relativeDir) const = 0;
  // Removes a file, synced to the disk; true when it is gone (also when it was never there).
  virtual bool Remove(const std::string& relative) = 0;
  // Last modification time, whole seconds since 1970-01-01 UTC.
  virtual std::optional<std::int64_t> ModifiedTime(const std::string& relative) const = 0;

  // WriteAtomic, WritePrivate and Remove without waiting for the disk: they run in the
  // background, one after another in the order they were asked for, so that a frame never
  // waits for a sync. The result comes as the returned handle (a task can await it) and, when
  // `done` is given, as a call of it on the main thread, from Poll (at once where the work
  // was done at once). Until a write has landed, Read of its file gives the newest bytes
  // asked for, and Exists, ModifiedTime, List and the waiting calls above wait for it.
  virtual FileWritePtr WriteAtomicLater(const std::string& relative, std::string bytes,
                                        FileWriteDone done = {}) {
    return FileWrite::Finished(WriteAtomic(relative, bytes), done);
  }
  virtual FileWritePtr WritePrivateLater(const std::string& relative, std::string bytes,
                                         FileWriteDone done = {}) {
    return FileWrite::Finished(WritePrivate(relative, bytes), done);
  }
  virtual FileWritePtr RemoveLater(const std::string& relative, FileWriteDone done = {}) {
    return FileWrite::Finished(Remove(relative), done);
  }
  // Calls the `done` of the writes finished since; once a frame, from the engine.
  virtual void Poll() {}
  // Whether a write is still under way or its `done` has not been called yet.
  virtual bool Busy() const { return false; }
  // Waits until every write asked for has landed, then calls their `done`: before quitting,
  // so that nothing asked for is lost.
  virtual void Drain() {}
};

class Device {
 public:
  virtual ~Device() = default;
  virtual std::string VersionText() const = 0;     // e.g. "1.0.12"
  virtual bool IsDevelopmentHost() const = 0;
  virtual std::string PlatformName() const = 0;    // the engine's platform name
  virtual std::string UniqueId() const = 0;        // the device's unique identifier
  virtual std::string OsDescription() const = 0;
  virtual int AndroidApiLevel() const = 0;         // 0 where there is no Android runtime
  // Screen size in pixels (for layout decisions such as scaling the keyboard).
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
};

// The platform log: stderr and a log file in the data folder.
class Log {
 public:
  virtual ~Log() = default;
  enum class Level { Info, Warning, Error };
  virtual void Write(Level level, const std::string& line) = 0;
  // The most recent lines, for the in-app log viewer overlay.
  virtual std::vector<std::string> Recent(std::size_t max) const = 0;
};

// Sound: sources that play a clip, and a low-latency pool for short clicks.
class Audio {
 public:
  virtual ~Audio() = default;
  // Plays a clip file (path relative to the assets folder) once; volume 0…1.
  virtual void PlayClip(const std::string& assetPath, float volume) = 0;
  virtual void StopAll() = 0;
  // Low-latency pool: prepares `streams` channels and loads clips into it.
  virtual void InitPool(int streams) = 0;
  virtual int LoadPoolSound(const std::string& assetPath) = 0;   // id, or -1
  virtual void PlayPool(int id, float leftVolume, float rightVolume, int priority, int loop,
                        float rate) = 0;
};

// Opens a local page (path relative to the assets folder) in the in-app browser, or an
// address such as "tel://…" with the desktop's handler.
class Browser {
 public:
  virtual ~Browser() = default;
  virtual void OpenLocalPage(const std::string& assetPath, const std::string& title,
                             const std::string& backCaption) = 0;
  virtual void OpenUrl(const std::string& url) = 0;
};

// A media player (file or URL), for the explanation videos.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  enum class Location { RelativeToDataFolder, AbsolutePathOrUrl };
  virtual bool Open(Location location, const std::string& path, bool autoPlay) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void SeekMs(double ms) = 0;
  virtual bool IsPlaying() const = 0;
  virtual bool IsPaused() const = 0;
  virtual bool IsFinished() const = 0;
  virtual bool HasMediaInfo() const = 0;
  virtual double CurrentTimeMs() const = 0;
  virtual double DurationMs() const = 0;
  virtual bool IsBuffering() const = 0;
  virtual float BufferingProgress() const = 0;
  virtual int BufferedRangeCount() const = 0;
  virtual bool BufferedRange(int index, double& startMs, double& endMs) const = 0;
  // Latest decoded frame as RGBA pixels for drawing; false when there is none.
  virtual bool LatestFrame(std::vector<std::uint8_t>& rgba, int& width, int& height) = 0;
  // A picture is on its way without playing (a file opening, a seek), so a view of the
  // player keeps drawing until it has come.
  virtual bool FramePending() const { return false; }
};

class MediaPlayers {
 public:
  virtual ~MediaPlayers() = default;
  virtual std::unique_ptr<MediaPlayer> Create() = 0;
};

// The whole set, owned by main (or by a test) and lent to the engine and the app.
struct Services {
  Http* http = nullptr;
  Preferences* prefs = nullptr;
  CredentialStore* credentials = nullptr;
  Files* files = nullptr;
  Device* device = nullptr;
  Log* log = nullptr;
  Audio* audio = nullptr;
  Browser* browser = nullptr;
  MediaPlayers* media = nullptr;
};

}  // namespace platform
