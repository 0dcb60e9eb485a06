// Every label of running Chinese text in the app's scenes keeps closing punctuation off the
// start of its lines: each scene file is built with its own behaviours, and each such label is
// given a text whose wrap would begin a line with "，", "、" or "："; as drawn, no line does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "tests/text/SceneFixture.h"
#include "ui/Widgets.h"

namespace {

namespace fs = std::filesystem;

// The labels that hold sentences of Chinese: messages, documents, explanations, prompts.
const std::map<std::string, std::vector<std::string>> kRunningText = {
    {"Login", {"tVerInfo", "tFirstText", "tTermText", "tPolicyText", "tUserNameText", "tUserNameInfo"}},
    {"Main", {"tTipText", "tQuitText", "tRetPwdRule", "tRetPwdInfo", "tDelUserText", "tPolicyText",
              "tAboutText", "tIntroText", "tMyTipText", "tLessonDetailTitle"}},
    {"Study", {"tExplain", "tInfoExplain", "tBlankSen", "tAnswer", "tResult", "tInfo", "QuitText",
               "tErrorInfo", "tSaveStatus"}},
    {"Book", {"tWait"}},
    {"KnowTree", {"tIntroText", "pWordSub", "pSenSub", "pSpellSub"}},
    {"User", {"tIntro"}},
};

// The label's lines as drawn: characters grouped by their drawn line, left to right.
std::vector<std::u32string> DrawnLines(ui::Label& label) {
  const ui::TextLayoutResult& mesh = label.Mesh();
  std::map<float, std::vector<std::pair<float, char32_t>>, std::greater<float>> rows;
  for (const ui::CharInfo& c : mesh.characters)
    if (c.codepoint != U'\n') rows[c.cursorPos.y].push_back({c.cursorPos.x, c.codepoint});
  std::vector<std::u32string> lines;
  for (auto& [y, chars] : rows) {
    std::sort(chars.begin(), chars.end());
    std::u32string line;
    for (auto& [x, c] : chars) line += c;
    lines.push_back(line);
  }
  return lines;
}

// A scene file built as a template under a bare canvas, so that its own behaviours run but no
// controller does: an assets folder whose templates are the app's templates and scenes.
class SceneFile {
 public:
  explicit SceneFile(const std::string& scene) {
    char tmpl[] = "/tmp/grammar-running-text-XXXXXX";
    dir_ = mkdtemp(tmpl);
    const fs::path assets = fs::path(GRAMMAR_SOURCE_DIR) / "assets";
    for (const auto& e : fs::directory_iterator(assets))
      if (e.path().filename() != "templates" && e.path().filename() != "scenes")
        fs::create_symlink(e.path(), dir_ / e.path().filename());
    fs::create_directories(dir_ / "templates");
    fs::create_directories(dir_ / "scenes");
    for (const char* from : {"templates", "scenes"})
      for (const auto& e : fs::directory_iterator(assets / from))
        fs::create_symlink(e.path(), dir_ / "templates" / e.path().filename());
    std::ofstream(dir_ / "scenes" / "Probe.json") << CanvasScene("");
    RegisterBehaviours(registry_);
    app = std::make_unique<headless::TestApp>(registry_, dir_.string());
    globals_ = std::make_unique<GlobalsForTest>(&app->services);
    app->Load("Probe");
    root = app->Scene().Instantiate(scene, nullptr);
  }
  ~SceneFile() {
    app.reset();
    globals_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::unique_ptr<headless::TestApp> app;
  engine::Node* root = nullptr;

 private:
  fs::path dir_;
  engine::BehaviourRegistry registry_;
  std::unique_ptr<GlobalsForTest> globals_;
};

TEST(RunningText, NoLineOfChineseTextBeginsWithAClosingMark) {
  for (const auto& [scene, labels] : kRunningText) {
    SceneFile file(scene);
    ASSERT_NE(file.root, nullptr) << scene;
    for (const std::string& name : labels) {
      SCOPED_TRACE(scene + "/" + name);
      engine::Node* node = file.root->FindDescendant(name);
      ASSERT_NE(node, nullptr);
      auto* label = node->Get<ui::Label>();
      ASSERT_NE(label, nullptr);
      node->SetActive(true);
      for (engine::Node* p = node->Parent(); p; p = p->Parent()) p->SetActive(true);
      file.app->Frame();
      float width = node->Size().x, size = label->Style().fontSize;
      ASSERT_GT(width, size * 3);
      // Fixed metrics: a CJK character is as wide as the font size.
      const int perLine = static_cast<int>((width + 0.001f) / size);
      for (const char* mark : {"，", "、", "："}) {
        std::string text;
        for (int i = 0; i < perLine; ++i) text += "字";
        text += std::string(mark) + "后面还有一些字";
        label->SetText(text);
        auto lines = DrawnLines(*label);
        ASSERT_GE(lines.size(), 2u) << mark;
        for (std::size_t k = 1; k < lines.size(); ++k)
          EXPECT_EQ(std::u32string_view(U"，、：。；？！）》”’,;.?!)").find(lines[k][0]), std::u32string_view::npos)
              << mark << " begins line " << k;
      }
    }
  }
}

}  // namespace
