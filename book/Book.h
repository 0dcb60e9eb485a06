#pragma once
// The book selection screen: the learner's categories and permitted books, each book's
// expiry and lesson count, the knowledge outline of a book, and the change of the current
// book (stored on the server, then the new book's study records are loaded).
#include <string>
#include <vector>

#include "core/Global.h"
#include "engine/Behaviour.h"
#include "ui/Widgets.h"

class Book : public engine::Behaviour {
 public:
  static constexpr float BOOK_ITEM_PITCH = 279;

  void Bind(engine::Binder& b) override;
  void Start() override;
  // The back key closes the outline, backs out of a failed change, or leaves the screen.
  void Update() override;
  bool NeedsFrames() const override { return false; }  // Update only reads the keys

  // --- widgets --------------------------------------------------------------------------
  ui::Button *nbOk = nullptr, *nbCancel = nullptr;
  ui::Button *bFree = nullptr, *bPrimary = nullptr, *bJunior = nullptr, *bSenior = nullptr,
             *bCet4 = nullptr, *bCet6 = nullptr, *bPost = nullptr, *bIelts = nullptr,
             *bToefl = nullptr;
  ui::Dropdown* dLexicon = nullptr;
  engine::Node* nvBook = nullptr;
  ui::ToggleGroup* tgBook = nullptr;
  engine::Node* pWait = nullptr;
  // The wait panel's text, and the way on after a failed record load.
  ui::Label* tWait = nullptr;
  ui::Button *bWaitRetry = nullptr, *bWaitBack = nullptr;
  engine::Node* pInfo = nullptr;
  ui::Button* bInfoOk = nullptr;
  engine::Node* nvPoint = nullptr;
  ui::Label* tInfoTitle = nullptr;

  // --- categories and the book list -----------------------------------------------------
  void OnLexiconChange(int index);
  void FillListBoxBook();
  void AddItem(int index, const std::string& name, BookInfo& book);
  void OnBookClick(const std::string& name);
  void OnOkClick();
  void OnCancelClick();
  void OnFreeClick();
  void OnPrimaryClick();
  void OnJuniorClick();
  void OnSeniorClick();
  void OnCet4Click();
  void OnCet6Click();
  void OnPostClick();
  void OnIeltsClick();
  void OnToeflClick();
  void UnSelectLexicon();
  void SelectLexicon(int lexiconId);
  int ExistInBooKList(int bookId) const;
  void OnWaitRetryClick();
  void OnWaitBackClick();

  // --- the knowledge outline ------------------------------------------------------------
  void OnBookPointClick(const std::string& name);
  static bool FindInTmpList(const KnowledgeInfo& k, const std::vector<KnowledgeInfo*>& list);
  void AddPointItem(int index, const KnowledgeInfo& point);
  void AddPointIntroItem(int index, const std::string& text);
  void OnInfoOkClick();
  // The outline entry of a point: up to four headings joined with Global::GetSep.
  static std::string PointEntryText(const KnowledgeInfo& point);

  // --- read-only state for tests and tools ----------------------------------------------
  int GetTmpLexiconId() const { return tmpLexiconId; }
  int GetTmpBookId() const { return tmpBookId; }
  const std::vector<BookInfo*>& GetTmpBookList() const { return tmpBookList; }
  const std::vector<int>& GetLexiconList() const { return LexiconList; }
  const std::vector<std::string>& GetTmpContentList() const { return tmpContentList; }
  float GetPointListHeight() const { return PointListHeight; }

 private:
  // What every category button does: reset the looks, select `lexiconId`, list its books.
  void ChooseLexicon(int lexiconId);
  // One outline entry named "point" + index below the previous ones, then `gap` more units.
  void PlaceEntry(int index, const std::string& text, float gap);
  // One category: its id, dropdown text, flag, button and images.
  struct Lexicon {
    int id;
    const char* caption;
    ui::Button* button;
    const char* normal;
    const char* selected;
  };
  std::vector<Lexicon> Lexicons() const;
  static int Flag(int lexiconId);
  static void SetSprite(ui::Button* button, const std::string& sprite);
  // Position in a list name such as "item3" (the text after its first four characters).
  static int NameIndex(const std::string& name);

  engine::Task LoadAndQuit();
  engine::Task LoadRecords();
  engine::Task RestoreBookChoice(int bookId);
  void ShowWaitState(bool failed);

  int tmpLexiconId = 0;
  int tmpBookId = 0;
  std::vector<BookInfo*> tmpBookList;
  std::vector<int> LexiconList;
  std::vector<std::string> tmpContentList;
  float PointListHeight = 0;

  // The book that was current before the change (restored when the learner backs out of a
  // failed record load), and whether the server has taken the new choice.
  int previousBookId = 0;
  bool choiceSaved = false;
};
