#pragma once
// The initial values of the settings-backed fields of Global, shared by their definitions and
// the test reset. The settings replace them at start-up.
namespace GlobalDefaults {
inline constexpr const char* ServerPhoneNumber = "400-820-1234";
inline constexpr const char* ProductWebsite = "https://grammar.quorlix.example/";
inline constexpr const char* WebServer = "http://127.0.0.1:8321/api/";
inline constexpr const char* DataServer = "http://127.0.0.1:8321/api/grammar/";
inline constexpr const char* Server = "http://127.0.0.1:8321/grammar/";
inline constexpr const char* VoiceServer = "http://127.0.0.1:8321/video/grammar/point/";
}  // namespace GlobalDefaults
