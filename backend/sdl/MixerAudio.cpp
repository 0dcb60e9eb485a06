// Sound through SDL_mixer: clip sources on their own channels, and a pool of channels for
// the key click that never waits for a source to finish.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "backend/sdl/SdlBackend.h"

namespace sdl {
namespace {

// Source clips use channels 0 to 7 and the pool's channels start at 8. The group tags let Play
// search one kind without taking channels from the other.
constexpr int kSourceChannels = 8;
constexpr int kSourceGroup = 1, kPoolGroup = 2;

// Whether a sound server or device may be there. Without one, trying would only fill the
// terminal with the sound library's complaints.
bool SoundPossible() {
  // With an error code, exists() reports a path it cannot read as absent instead of throwing.
  std::error_code ec;
  if (const char* d = std::getenv("SDL_AUDIODRIVER"); d && *d) return true;
  if (const char* p = std::getenv("PULSE_SERVER"); p && *p) return true;
  if (std::filesystem::exists("/dev/snd", ec)) return true;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) {
    std::string dir = rt;
    if (std::filesystem::exists(dir + "/pulse/native", ec) || std::filesystem::exists(dir + "/pipewire-0", ec))
      return true;
  }
  return false;
}

class MixerAudio : public platform::Audio {
 public:
  explicit MixerAudio(std::string assetsDir) : dir_(std::move(assetsDir)) {
    // Each failure below leaves open_ false. Playing and stopping then do nothing, so callers need
    // not ask whether there is sound.
    if (!SoundPossible() || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 512) != 0) {
      Mix_Quit();
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return;
    }
    open_ = true;
    Mix_AllocateChannels(kSourceChannels);
    Mix_GroupChannels(0, kSourceChannels - 1, kSourceGroup);
  }

  ~MixerAudio() override {
    if (!open_) return;
    Mix_HaltChannel(-1);
    // The channels are halted first because they may still be reading these chunks. pool_ points
    // at the same chunks and must not free them again.
    for (auto& [path, chunk] : clips_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL as a whole is shut down only when no subsystem is left running, so a window still in use
    // is not pulled away.
    if (SDL_WasInit(0) == 0) SDL_Quit();
  }

  void PlayClip(const std::string& assetPath, float volume) override {
    if (!open_) return;
    Mix_Chunk* chunk = Load(assetPath);
    if (!chunk) return;
    Play(kSourceGroup, chunk, 0, volume, volume);
  }

  void StopAll() override {
    if (open_) Mix_HaltChannel(-1);
  }

  void InitPool(int streams) override {
    streams = std::clamp(streams, 1, 64);
    poolStreams_ = streams;
    if (!open_) return;
    Mix_AllocateChannels(kSourceChannels + streams);
    // The range is inclusive: 4 streams make 12 channels in all, with 8 to 11 in the pool.
    Mix_GroupChannels(kSourceChannels, kSourceChannels + streams - 1, kPoolGroup);
  }

  int LoadPoolSound(const std::string& assetPath) override {
    // A missing file gives -1 even without a device. A file that is found gets an id in either
    // case, but without a device its entry is null and PlayPool skips it.
    if (Resolve(assetPath).empty()) return -1;
    Mix_Chunk* chunk = nullptr;
    if (open_ && !(chunk = Load(assetPath))) return -1;  // a file that does not decode
    pool_.push_back(chunk);
    return static_cast<int>(pool_.size()) - 1;
  }

  void PlayPool(int id, float leftVolume, float rightVolume, int /*priority*/, int loop,
                float /*rate*/) override {
    if (!open_ || poolStreams_ == 0 || id < 0 || id >= static_cast<int>(pool_.size()) || !pool_[id]) return;
    Play(kPoolGroup, pool_[id], loop, leftVolume, rightVolume);
  }

 private:
  // An assets-relative path; a bare file name is also looked for among the sounds.
  std::string Resolve(const std::string& assetPath) const {
    std::error_code ec;
    for (const std::string& p : {dir_ + "/" + assetPath, dir_ + "/sounds/" + assetPath})
      if (std::filesystem::is_regular_file(p, ec)) return p;
    return "";
  }

  Mix_Chunk* Load(const std::string& assetPath) {
    auto it = clips_.find(assetPath);
    if (it != clips_.end()) return it->second;
    std::string path = Resolve(assetPath);
    Mix_Chunk* chunk = path.empty() ? nullptr : Mix_LoadWAV(path.c_str());
    // A failed load is stored as null too, so the file is not looked for again.
    clips_[assetPath] = chunk;
    return chunk;
  }

  void Play(int group, Mix_Chunk* chunk, int loop, float left, float right) {
    // A free channel of the group is preferred; otherwise the sound that has played longest is cut
    // off.
    int ch = Mix_GroupAvailable(group);
    if (ch < 0) ch = Mix_GroupOldest(group);
    if (ch < 0) return;
    // Halting drops the channel's effects, so it has to come before the panning is set.
    Mix_HaltChannel(ch);
    // The channel volume carries the louder side and the panning the ratio. Left 0.5 and right
    // 0.25 give volume 64 of 128 and panning 255 and 127. When both are 0 the division is skipped.
    float louder = std::clamp(std::max(left, right), 0.f, 1.f);
    Mix_Volume(ch, static_cast<int>(louder * MIX_MAX_VOLUME));
    if (louder > 0)
      Mix_SetPanning(ch, static_cast<Uint8>(std::clamp(left / louder, 0.f, 1.f) * 255),
                     static_cast<Uint8>(std::clamp(right / louder, 0.f, 1.f) * 255));
    Mix_PlayChannel(ch, chunk, loop);
  }

  std::string dir_;
  bool open_ = false;
  int poolStreams_ = 0;
  std::map<std::string, Mix_Chunk*> clips_;
  std::vector<Mix_Chunk*> pool_;  // borrowed from clips_
};

}  // namespace

bool SoundAvailable() {
  const char* d = std::getenv("SDL_AUDIODRIVER");
  // The dummy driver passes SoundPossible but is not heard, so it does not count here.
  return SoundPossible() && !(d && std::string(d) == "dummy");
}

std::unique_ptr<platform::Audio> CreateAudio(const std::string& assetsDir) {
  return std::make_unique<MixerAudio>(assetsDir);
}

}  // namespace sdl
