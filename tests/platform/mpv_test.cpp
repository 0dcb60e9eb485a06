/*
 * Makes a short test clip with ffmpeg in a temporary folder, opens it through a player from
 * MpvPlayers and polls until a picture and the media info are there. It then pauses and seeks on
 * that same player, so each step relies on the state the one before it left.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/Desktop.h"
#include "platform/MpvPlayer.h"

TEST(MpvPlayer, PlaysAFileAndHandsOutFrames) {
  char tmpl[] = "/tmp/grammar-mpv-XXXXXX";
  std::string dir = mkdtemp(tmpl);
  // 10 frames a second for 2 s: hence the 2000 ms duration below, and 160 * 90 * 4 = 57600 bytes
  // per picture.
  std::string cmd = "ffmpeg -loglevel error -f lavfi -i testsrc=size=160x90:rate=10 -t 2 -pix_fmt yuv420p " +
                    dir + "/clip.mp4";
  if (std::system(cmd.c_str()) != 0) {
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "ffmpeg is not available";
  }
  platform::DiskFiles files(dir);
  platform::MpvPlayers players(files, "", false);
  auto p = players.Create();
  ASSERT_TRUE(p->Open(platform::MediaPlayer::Location::RelativeToDataFolder, "clip.mp4", true));
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  bool frame = false;
  // Waits at most 300 * 10 ms, about 3 s, for both, since the duration is checked too.
  for (int i = 0; i < 300 && !frame; ++i) {
    frame = p->LatestFrame(rgba, w, h) && p->HasMediaInfo();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 90);
  EXPECT_EQ(rgba.size(), 160u * 90u * 4u);
  EXPECT_NEAR(p->DurationMs(), 2000, 200);
  p->Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(p->IsPaused());
  // A seek while paused: the picture is on its way until the new frame has been handed out,
  // so a view keeps drawing until then and not longer.
  p->SeekMs(1000);
  EXPECT_TRUE(p->FramePending());
  // The target time is reported before its picture arrives.
  EXPECT_NEAR(p->CurrentTimeMs(), 1000, 1);
  for (int i = 0; i < 300 && p->FramePending(); ++i) {
    p->LatestFrame(rgba, w, h);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(p->FramePending());
  EXPECT_TRUE(p->IsPaused());
  EXPECT_NEAR(p->CurrentTimeMs(), 1000, 150);
  p->Stop();
  std::filesystem::remove_all(dir);
}
