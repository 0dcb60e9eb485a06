#include "engine/Script.h"

#include <limits>
#include <sstream>

#include "engine/Automation.h"
#include "ui/TextLayout.h"
#include "ui/Widgets.h"

namespace engine {

namespace {

std::string Trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits off the first word; `rest` gets what follows it (one separating space removed).
std::string Word(std::string s, std::string& rest) {
  auto sp = s.find(' ');
  if (sp == std::string::npos) {
    rest.clear();
    return s;
  }
  rest = s.substr(sp + 1);
  return s.substr(0, sp);
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool ParseKey(const std::string& name, Key& key, std::string& letter) {
  static const std::pair<const char*, Key> names[] = {
      {"Escape", Key::Escape}, {"Return", Key::Return}, {"Tab", Key::Tab},
      {"Backspace", Key::Backspace}, {"Up", Key::Up}, {"Down", Key::Down},
      {"Left", Key::Left}, {"Right", Key::Right}, {"Space", Key::Space}};
  for (auto& [n, k] : names)
    if (name == n) {
      key = k;
      return true;
    }
  if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) {
    letter = name;
    return true;
  }
  return false;
}

}  // namespace

ScriptRunner::ScriptRunner(std::string text, std::string fileName) : fileName_(std::move(fileName)) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == '#') continue;
    lines_.push_back({number, t});
  }
}

std::string ScriptRunner::Position() const {
  if (next_ >= lines_.size()) return fileName_ + ": at the end";
  return fileName_ + ":" + std::to_string(lines_[next_].number) + ": " + lines_[next_].text;
}

void ScriptRunner::Fail(const Line& line, const std::string& why) {
  failed_ = true;
  finished_ = true;
  error_ = fileName_ + ":" + std::to_string(line.number) + ": " + line.text + " — " + why;
}

void ScriptRunner::FeedInput(Input& input) {
  for (Key k : keys_) input.PressKey(k);
  keys_.clear();
  if (!typing_.empty()) {
    input.TypeText(typing_.front());
    typing_.pop_front();
  }
}

bool ScriptRunner::Step(Engine& engine) {
  wakeAt_ = -std::numeric_limits<double>::infinity();
  if (finished_) return false;
  // Typed text goes out one character per frame, as from a keyboard; the next line waits.
  if (!typing_.empty()) return true;
  while (next_ < lines_.size()) {
    bool blocked = false;
    const Line& line = lines_[next_];
    if (!RunLine(engine, line, blocked)) return false;
    if (blocked) {
      wakeAt_ = blockedUntil_;
      return true;
    }
    waitStarted_ = -1;
    ++next_;
    if (!keys_.empty() || !typing_.empty()) return true;  // let the input reach a frame
  }
  finished_ = true;
  return false;
}

bool ScriptRunner::RunLine(Engine& engine, const Line& line, bool& blocked) {
  std::string rest;
  std::string verb = Word(line.text, rest);
  Scene* scene = engine.ActiveScene();
  auto find = [&](const std::string& path) -> Node* { return scene ? scene->FindByPath(path) : nullptr; };
  auto timedOut = [&]() {
    if (waitStarted_ < 0) waitStarted_ = engine.Time();
    blockedUntil_ = waitStarted_ + kTimeout + 1e-3;
    return engine.Time() - waitStarted_ > kTimeout;
  };

  if (verb == "scene") {
    std::string name = Trim(rest);
    if (scene && scene->Name() == name) return true;
    if (timedOut()) {
      Fail(line, "the active scene is " + (scene ? "\"" + scene->Name() + "\"" : std::string("none")) +
                     " after " + std::to_string(static_cast<int>(kTimeout)) + " s");
      return false;
    }
    blocked = true;
    return true;
  }
  if (verb == "wait") {
    double seconds = 0;
    try {
      seconds = std::stod(rest);
    } catch (...) {
      Fail(line, "wait needs a number of seconds");
      return false;
    }
    if (waitStarted_ < 0) waitStarted_ = engine.Time();
    if (engine.Time() - waitStarted_ + 1e-9 < seconds) blocked = true;
    blockedUntil_ = waitStarted_ + seconds;
    return true;
  }
  if (verb == "key") {
    Key k{};
    std::string letter;
    if (!ParseKey(Trim(rest), k, letter)) {
      Fail(line, "unknown key \"" + Trim(rest) + "\"");
      return false;
    }
    if (!letter.empty()) typing_.push_back(letter);
    else keys_.push_back(k);
    return true;
  }
  if (verb == "shot") {
    std::string error;
    if (!engine.GetBackend().Screenshot(Trim(rest), error))
      engine.Services().log->Write(platform::Log::Level::Warning, "shot skipped: " + error);
    return true;
  }

  // The verbs below name a widget.
  std::string path = Word(rest, rest);
  if (path.empty()) {
    Fail(line, "a widget path is missing");
    return false;
  }
  Node* node = find(path);

  if (verb == "click" || verb == "type" || verb == "select") {
    if (!node) {
      Fail(line, "no widget " + path + " in scene " + (scene ? scene->Name() : std::string("(none)")));
      return false;
    }
    std::string why;
    if (verb == "select") {
      int index = -1;
      try {
        index = std::stoi(rest);
      } catch (...) {
      }
      if (!SelectOption(*node, index, why)) {
        Fail(line, "cannot select: " + why);
        return false;
      }
      return true;
    }
    if (verb == "type") {
      if (auto* field = node->Get<ui::InputField>()) {
        if (!IsShown(*node) || !field->interactable) {
          Fail(line, "cannot type into " + path + ": it is hidden or inert");
          return false;
        }
        field->Focus();
      }
      for (char32_t c : ui::ToU32(Unescape(rest))) typing_.push_back(ui::ToUtf8(std::u32string(1, c)));
      return true;
    }
    if (!ClickNode(*node, why)) {
      Fail(line, "cannot click " + path + ": " + why);
      return false;
    }
    return true;
  }

  if (verb == "until" || verb == "expect") {
    std::string what = Word(rest, rest);
    std::string arg = Unescape(rest);
    bool ok = false;
    std::string seen;
    if (what == "shown") ok = node && IsShown(*node);
    else if (what == "hidden") ok = !node || !IsShown(*node);
    else if (what == "interactable" && verb == "expect") ok = node && IsInteractable(*node);
    else if (what == "inert" && verb == "expect") ok = node && !IsInteractable(*node);
    else if (what == "text" || (what == "contains" && verb == "expect")) {
      if (node) {
        seen = NodeText(*node);
        ok = what == "text" ? seen == arg : seen.find(arg) != std::string::npos;
      }
    } else {
      Fail(line, "unknown condition \"" + what + "\"");
      return false;
    }
    if (ok) return true;
    std::string state = !node ? "there is no widget " + path
                              : (what == "text" || what == "contains") ? "it reads \"" + seen + "\""
                              : IsShown(*node) ? (IsInteractable(*node) ? "it is shown" : "it is shown but inert")
                                               : "it is hidden";
    if (verb == "expect") {
      Fail(line, state);
      return false;
    }
    if (timedOut()) {
      Fail(line, state + " after " + std::to_string(static_cast<int>(kTimeout)) + " s");
      return false;
    }
    blocked = true;
    return true;
  }

  Fail(line, "unknown verb \"" + verb + "\"");
  return false;
}

}  // namespace engine
