#pragma once
// The media player service on libmpv: files or URLs (streamed, with range requests), decoded
// frames handed out as RGBA for the window backend to draw.
#include <memory>
#include <string>

#include "platform/Services.h"

namespace platform {

class MpvPlayers : public MediaPlayers {
 public:
  // `files` resolves Location::RelativeToDataFolder and must outlive the players; `caFile`
  // is trusted for https; `audio` false plays without sound (tests, machines without an
  // audio device).
  MpvPlayers(const Files& files, std::string caFile, bool audio);
  std::unique_ptr<MediaPlayer> Create() override;

 private:
  const Files& files_;
  std::string caFile_;
  bool audio_;
};

}  // namespace platform
