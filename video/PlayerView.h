#pragma once
// What the two video control bars share: the time text and the sizing of the picture in the
// normal and the full-screen view.
#include <string>

#include "engine/Behaviour.h"
#include "engine/Math.h"

namespace video {

// "MM:SS/MM:SS" from whole seconds; whole hours are not shown (75 minutes read 15:00).
std::string PlayerTimeText(long currentSeconds, long durationSeconds);

// Views of RotateVideo.
constexpr int kFullScreen = 0;
constexpr int kNormalView = 1;

// The picture's own width and height for a view: the panel's width at the clip's aspect in
// the normal view; turned on its side, filling the screen's long side, in full screen.
engine::Vec2 PictureSize(int view, engine::Vec2 panel, float videoWidth, float videoHeight,
                         int screenWidth, int screenHeight);

// Screen size in pixels as the device reports it (the backend's when there is no device).
void ScreenPixels(engine::Behaviour& b, int& width, int& height);

// The sprite of a button's icon: the first image of its node and children.
void SetIcon(engine::Node* button, const std::string& sprite);

// Writes to the platform log whatever the debug mode.
void PlatformLog(engine::Behaviour& b, const std::string& line);

// A number as a log line shows it: 1080, 607.5.
std::string Num(double v);

}  // namespace video
