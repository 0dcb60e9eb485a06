/*
 * Turns command-line flags and an optional JSON file into the fields of Settings, with failure
 * reported as a returned text and success as an empty one. ParseArgs walks the arguments from left
 * to right and calls LoadFile or SetServerRoot as it meets their flags, so a later source
 * overwrites an earlier one. Validate looks at the four addresses as they finally stand, so it
 * belongs after parsing. Values stored before an error stay in the object.
 */
#include "app/lib/Settings.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/CurlHttp.h"

void Settings::SetServerRoot(std::string root) {
  if (root.empty() || root.back() != '/') root.push_back('/');
  WebServer = root + "api/";
  DataServer = root + "api/grammar/";
  Server = root + "grammar/";
  VoiceServer = root + "video/grammar/point/";
}

std::string Settings::LoadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot read the settings file " + path;
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions switched off, malformed text yields a discarded value, which is_object()
  // rejects together with arrays and plain values.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return "the settings file " + path + " is not a JSON object";
  // An absent key or a value that is not a string leaves the field as it was, without an error.
  auto take = [&](const char* key, std::string& field) {
    if (j.contains(key) && j[key].is_string()) field = j[key].get<std::string>();
  };
  // ServerRoot goes first so that a single address given in the same file can still replace one of
  // the four derived from it.
  if (j.contains("ServerRoot") && j["ServerRoot"].is_string())
    SetServerRoot(j["ServerRoot"].get<std::string>());
  take("WebServer", WebServer);
  take("DataServer", DataServer);
  take("Server", Server);
  take("VoiceServer", VoiceServer);
  take("ProductWebsite", ProductWebsite);
  take("ServerPhoneNumber", ServerPhoneNumber);
  take("CaFile", CaFile);
  take("DataDir", dataDir);
  take("CacheDir", cacheDir);
  take("StateDir", stateDir);
  return {};
}

const char* Settings::Usage() {
  return "usage: grammar [options]\n"
         "  --server-root URL   the reference server's root (sets the four base addresses)\n"
         "  --settings FILE     a JSON settings file (WebServer, DataServer, Server,\n"
         "                      VoiceServer, ServerRoot, ProductWebsite, ServerPhoneNumber,\n"
         "                      CaFile, DataDir, CacheDir, StateDir); flags given after it\n"
         "                      override it\n"
         "  --ca-file FILE      trust this CA certificate file for https\n"
         "  --data-dir DIR      the data folder: preferences, sign-in, course data files\n"
         "                      (default $XDG_DATA_HOME/quorlix-grammar); given alone, it also\n"
         "                      holds the video store and the log\n"
         "  --cache-dir DIR     the video store's folder (default $XDG_CACHE_HOME/quorlix-grammar)\n"
         "  --state-dir DIR     the log's folder (default $XDG_STATE_HOME/quorlix-grammar)\n"
         "  --verbose           echo the whole log on the console (otherwise only warnings\n"
         "                      and errors)\n"
         "  --window            open a window (the default when a display is available)\n"
         "  --headless          run without a window\n"
         "  --script FILE       run a scripted session; exit 0 when it completes\n"
         "  --size WxH          window size in pixels (default 540x960)\n"
         "  --assets DIR        the assets folder (default: share/quorlix-grammar/assets beside\n"
         "                      the program's folder, then $XDG_DATA_DIRS)\n"
         "  --scene NAME        start in scene NAME instead of the login scene (for tests)\n"
         "  --time-scale N      headless: run the frame clock and every timer N times faster\n"
         "  --help, --version\n"
         "A value may follow its flag (--size 720x1280) or be joined to it (--size=720x1280).\n"
         "Environment: GRAMMAR_DEV=1 runs as the development host (debug output on, the log\n"
         "echoed on the console).\n";
}

std::string Settings::ParseArgs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // "--name=value" is the same as "--name value".
    std::optional<std::string> joined;
    // The split is at the first '=', so the value may hold more of them, and "--script=" gives an
    // empty value rather than a missing one.
    if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      joined = a.substr(eq + 1);
      a.resize(eq);
    }
    // Emptying joined marks the value as used for the check at the end of the loop. Otherwise i
    // moves on, so the next argument is consumed even if it starts with dashes: "--script
    // --verbose" names a file called --verbose.
    auto value = [&](std::string& out) -> bool {
      if (joined) {
        out = std::move(*joined);
        joined.reset();
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") showHelp = true;
    else if (a == "--version") showVersion = true;
    else if (a == "--headless") headless = true;
    else if (a == "--window") window = true;
    else if (a == "--verbose") verbose = true;
    else if (a == "--server-root") { if (!value(v)) return a + " needs a URL"; SetServerRoot(v); }
    else if (a == "--settings") {
      if (!value(v)) return a + " needs a file";
      // The file is applied at this point in the walk, which is why it overrides the flags before
      // it.
      if (auto e = LoadFile(v); !e.empty()) return e;
    }
    else if (a == "--ca-file") { if (!value(CaFile)) return a + " needs a file"; }
    else if (a == "--data-dir") { if (!value(dataDir)) return a + " needs a folder"; }
    else if (a == "--cache-dir") { if (!value(cacheDir)) return a + " needs a folder"; }
    else if (a == "--state-dir") { if (!value(stateDir)) return a + " needs a folder"; }
    else if (a == "--script") { if (!value(scriptFile)) return a + " needs a file"; }
    else if (a == "--assets") { if (!value(assetsDir)) return a + " needs a folder"; }
    else if (a == "--scene") { if (!value(startScene)) return a + " needs a scene name"; }
    else if (a == "--time-scale") {
      if (!value(v)) return a + " needs a number";
      char* end = nullptr;
      double n = std::strtod(v.c_str(), &end);
      // Text with no number and trailing characters ("2x") are both refused. The negated range
      // test also refuses NaN, for which every comparison is false.
      if (end == v.c_str() || *end || !(n >= 1 && n <= 1000)) return "bad --time-scale " + v + " (1 to 1000)";
      timeScale = n;
    }
    else if (a == "--size") {
      if (!value(v)) return a + " needs WxH";
      int w = 0, h = 0;
      // Both numbers must convert: "720x1280" gives two, "720" only one.
      if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 90 || h < 160) return "bad --size " + v;
      width = w;
      height = h;
    }
    else return "unknown option " + a + " (see --help)";
    // A joined value still here was not asked for by the flag, as in --headless=1.
    if (joined) return a + " takes no value";
  }
  return {};
}

std::string Settings::Validate() const {
  // The first address that CheckUrl gives a reason against ends the check.
  for (const auto* url : {&WebServer, &DataServer, &Server, &VoiceServer}) {
    std::string why = platform::CurlHttp::CheckUrl(*url);
    if (!why.empty()) return "bad server address: " + why;
  }
  return {};
}
