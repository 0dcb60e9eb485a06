#pragma once
// Settings of the app: the server base addresses, the product website, the service
// telephone number and the CA file, from a settings file and command-line flags.
#include <optional>
#include <string>
#include <vector>

struct Settings {
  std::string WebServer = "http://127.0.0.1:8321/api/";
  std::string DataServer = "http://127.0.0.1:8321/api/grammar/";
  std::string Server = "http://127.0.0.1:8321/grammar/";
  std::string VoiceServer = "http://127.0.0.1:8321/video/grammar/point/";
  std::string ProductWebsite = "https://grammar.quorlix.example/";
  std::string ServerPhoneNumber = "400-820-1234";
  std::string CaFile;

  // The persistent data folder (preferences, credentials, course data files), the cache
  // (the video store) and the state folder (the log). Empty: the XDG places; a data folder
  // given alone holds all three.
  std::string dataDir;
  std::string cacheDir;
  std::string stateDir;
  std::string scriptFile;
  std::string assetsDir;
  std::string startScene = "Login";
  bool headless = false;
  bool window = false;
  int width = 540, height = 960;
  double timeScale = 1;  // the frame clock's speed over real time (headless only)
  bool verbose = false;  // the whole log on the console, not only warnings and errors
  bool showHelp = false, showVersion = false;

  // The four base addresses from one root ("https://host:port/").
  void SetServerRoot(std::string root);
  // Reads a JSON settings file; returns an error text or "".
  std::string LoadFile(const std::string& path);
  // Parses argv; returns an error text or "".
  std::string ParseArgs(int argc, char** argv);
  // Every base address must be https, or http on loopback; returns an error text or "".
  std::string Validate() const;
  static const char* Usage();
};
