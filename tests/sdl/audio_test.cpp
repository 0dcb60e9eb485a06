// The app's own sounds decode and play through SDL_mixer (dummy audio driver).
#include <gtest/gtest.h>

#include <cstdlib>

#include "backend/sdl/SdlBackend.h"

TEST(Audio, PoolAndSourcesPlayTheAppsSounds) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  auto audio = sdl::CreateAudio(GRAMMAR_SOURCE_DIR "/assets");
  audio->InitPool(16);
  int click = audio->LoadPoolSound("KeyDown.mp3");  // a bare name is found among the sounds
  EXPECT_GE(click, 0);
  EXPECT_GE(audio->LoadPoolSound("sounds/right.wav"), 0);
  EXPECT_EQ(audio->LoadPoolSound("sounds/missing.wav"), -1);
  EXPECT_EQ(audio->LoadPoolSound("../CMakeLists.txt"), -1);  // not a sound
  for (int i = 0; i < 40; ++i) audio->PlayPool(click, 1, 1, 1, 0, 1);  // more than 16 at once
  audio->PlayPool(99, 1, 1, 1, 0, 1);
  for (const char* clip : {"sounds/welcome.wav", "sounds/right.wav", "sounds/wrong.wav", "sounds/none.wav"})
    audio->PlayClip(clip, 0.5f);
  audio->StopAll();
}
