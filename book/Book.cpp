/*
 * Lets the learner choose a course book by category, read its outline and make it the current
 * book. Start fills the category list and connects the buttons; choosing a category rebuilds
 * tmpBookList and its items, whose names ("item3") carry their position back to the click
 * handlers. tmpBookId is only a candidate until OK, when LoadAndQuit makes it the current book,
 * reports it to the server and loads its records. The main scene follows only once those are
 * loaded; after a failure the learner can retry or go back to the previous book. The running task
 * "LoadAndQuit" also serves as the lock against a second OK, cancel, retry or back.
 */
#include "book/Book.h"

#include <exception>
#include <unordered_set>

#include "core/JsonReader.h"
#include "engine/Engine.h"
#include "engine/Scene.h"

namespace {

// A null pointer is ignored, so an optional widget can be passed without a check.
void Show(engine::Node* n, bool on) {
  if (n) n->SetActive(on);
}
// Switches the component's whole node, and so what lies under it, not just the component.
void Show(engine::Component* c, bool on) {
  if (c) c->node().SetActive(on);
}

const char* const kDisabledImage = "Img/Book/bookdisable";
const char* const kOutlineTitle = "本册书知识点提纲";
const char* const kLoadFailed = "加载学习记录失败，请检查网络后重试";
const char* const kWaiting = "正在切换课本，请稍候…";

// Returns the pieces between separators without the empty ones: "a^^^^b" split at "^^" gives "a"
// and "b". The separator must not be empty, or start would never move on. After the last piece,
// adding its length takes start past the end and stops the loop.
std::vector<std::string> SplitNonEmpty(const std::string& text, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + sep.size();
  }
  return out;
}

std::string SelectLine(int lexiconId, int bookId) {
  return "lexicon: " + std::to_string(lexiconId) + "  bookId:" + std::to_string(bookId);
}

}  // namespace

void Book::Bind(engine::Binder& b) {
  BIND(b, nbOk);
  BIND(b, nbCancel);
  BIND(b, bFree);
  BIND(b, bPrimary);
  BIND(b, bJunior);
  BIND(b, bSenior);
  BIND(b, bCet4);
  BIND(b, bCet6);
  BIND(b, bPost);
  BIND(b, bIelts);
  BIND(b, bToefl);
  BIND(b, dLexicon);
  BIND(b, nvBook);
  BIND(b, tgBook);
  BIND(b, pWait);
  BIND(b, tWait);
  BIND(b, bWaitRetry);
  BIND(b, bWaitBack);
  BIND(b, pInfo);
  BIND(b, bInfoOk);
  BIND(b, nvPoint);
  BIND(b, tInfoTitle);
}

// Built anew on each call, so it holds the button pointers as they are now. The order of the rows
// is the order of the drop-down's options.
std::vector<Book::Lexicon> Book::Lexicons() const {
  return {
      {Global::LEXICON_FREE, "免费", bFree, "book/bookfree", "Img/book/bookfree_select"},
      {Global::LEXICON_PRIMARY, "小学", bPrimary, "Img/Book/bookprimary", "Img/Book/bookprimary_select"},
      {Global::LEXICON_JUNIOR, "初中", bJunior, "Img/Book/bookjunior", "Img/Book/bookjunior_select"},
      {Global::LEXICON_SENIOR, "高中", bSenior, "Img/Book/booksenior", "Img/Book/booksenior_select"},
      {Global::LEXICON_CET4, "大学四级", bCet4, "Img/Book/bookcet4", "Img/Book/bookcet4_select"},
      {Global::LEXICON_CET6, "大学六级", bCet6, "Img/Book/bookcet6", "Img/Book/bookcet6_select"},
      {Global::LEXICON_POST, "考研", bPost, "Img/Book/bookpost", "Img/Book/bookpost_select"},
      {Global::LEXICON_IELTS, "雅思", bIelts, "Img/Book/bookielts", "Img/Book/bookielts_select"},
      {Global::LEXICON_TOEFL, "托福", bToefl, "Img/Book/booktoefl", "Img/Book/booktoefl_select"},
  };
}

// The free category is on for everyone, the others follow the user's flags, and an unknown id
// gives 0. Callers differ in what they accept: Start offers a category only at exactly 1, while
// UnSelectLexicon enables its button at any value but 0.
int Book::Flag(int lexiconId) {
  using U = Global::User;
  switch (lexiconId) {
    case Global::LEXICON_FREE: return 1;
    case Global::LEXICON_PRIMARY: return U::EnablePrimary;
    case Global::LEXICON_JUNIOR: return U::EnableJunior;
    case Global::LEXICON_SENIOR: return U::EnableSenior;
    case Global::LEXICON_CET4: return U::EnableCet4;
    case Global::LEXICON_CET6: return U::EnableCet6;
    case Global::LEXICON_POST: return U::EnablePost;
    case Global::LEXICON_IELTS: return U::EnableIelts;
    case Global::LEXICON_TOEFL: return U::EnableToefl;
    default: return 0;
  }
}

void Book::SetSprite(ui::Button* button, const std::string& sprite) {
  if (!button) return;
  if (auto* img = button->node().Get<ui::Image>()) img->SetSprite(sprite);
}

// Cuts off the four letters of "item" and reads the rest: "item12" gives 12, while "item" alone or
// a tail that is no number gives -1. There is no upper limit here, so callers check the result
// against tmpBookList.
int Book::NameIndex(const std::string& name) {
  if (name.size() <= 4) return -1;
  std::optional<int> v = core::ParseInt(name.substr(4));
  return v ? *v : -1;
}

void Book::Start() {
  Show(pInfo, false);
  Show(pWait, false);
  // A book id carries its category in the digits above the last four: 20001 / 10000 = 2. With no
  // current book this is 0, which is replaced by the free category further down.
  tmpLexiconId = Global::User::CurrentBookId / 10000;
  // The candidate starts as the current book, so an empty list never confirms a book that
  // does not exist.
  tmpBookId = Global::User::CurrentBookId != 0 ? Global::User::CurrentBookId : Global::INIT_BOOK_ID;

  // options and LexiconList grow together, so option i of the drop-down always means
  // LexiconList[i]; a category skipped in one must be skipped in the other.
  std::vector<std::string> options;
  LexiconList.clear();
  for (const Lexicon& lex : Lexicons()) {
    if (Flag(lex.id) != 1) continue;
    options.emplace_back(lex.caption);
    LexiconList.push_back(lex.id);
  }
  dLexicon->ClearOptions();
  dLexicon->AddOptions(options);
  dLexicon->SetValueWithoutNotify(0);
  // The old listeners go before the new one is added, so one change leads to one call of
  // OnLexiconChange.
  dLexicon->onValueChanged.RemoveAllListeners();
  dLexicon->onValueChanged.AddListener([this](int index) { OnLexiconChange(index); });

  if (tmpLexiconId == 0) tmpLexiconId = Global::LEXICON_FREE;

  int position = -1;
  for (std::size_t i = 0; i < LexiconList.size(); ++i)
    if (LexiconList[i] == tmpLexiconId) position = static_cast<int>(i);
  // The drop-down already stands at 0, so there is no change to report and the handler is called
  // directly. For a later position SetValue reaches it through the listener, which therefore has
  // to be connected by now.
  if (position == 0) {
    OnLexiconChange(0);
  } else if (position > 0) {
    dLexicon->SetValue(position);
  } else {
    // The current book's category is not among the offered ones: still list it, so the
    // current book is shown.
    Global::Warn("lexicon " + std::to_string(tmpLexiconId) + " is not offered");
    FillListBoxBook();
  }

  nbOk->onClick.AddListener([this] { OnOkClick(); });
  nbCancel->onClick.AddListener([this] { OnCancelClick(); });
  bFree->onClick.AddListener([this] { OnFreeClick(); });
  bPrimary->onClick.AddListener([this] { OnPrimaryClick(); });
  bJunior->onClick.AddListener([this] { OnJuniorClick(); });
  bSenior->onClick.AddListener([this] { OnSeniorClick(); });
  bCet4->onClick.AddListener([this] { OnCet4Click(); });
  bCet6->onClick.AddListener([this] { OnCet6Click(); });
  bPost->onClick.AddListener([this] { OnPostClick(); });
  bIelts->onClick.AddListener([this] { OnIeltsClick(); });
  bToefl->onClick.AddListener([this] { OnToeflClick(); });
  bInfoOk->onClick.AddListener([this] { OnInfoOkClick(); });
  bWaitRetry->onClick.AddListener([this] { OnWaitRetryClick(); });
  bWaitBack->onClick.AddListener([this] { OnWaitBackClick(); });
}

// Escape closes what is in front: first the outline, then the wait panel, and only then the page.
// While a request is under way the panel's back button is hidden, and Escape does nothing.
void Book::Update() {
  if (!engine().GetInput().GetKeyDown(engine::Key::Escape)) return;
  if (pInfo->ActiveInHierarchy()) {
    OnInfoOkClick();
  } else if (pWait->ActiveInHierarchy()) {
    if (bWaitBack->node().ActiveInHierarchy()) OnWaitBackClick();
  } else {
    OnCancelClick();
  }
}

void Book::OnLexiconChange(int index) {
  // LexiconList can be empty, in which case even index 0 is refused.
  if (index < 0 || index >= static_cast<int>(LexiconList.size())) return;
  tmpLexiconId = LexiconList[static_cast<std::size_t>(index)];
  FillListBoxBook();
}

void Book::FillListBoxBook() {
  // The positions in item names refer to this list, so the list and the items are always rebuilt
  // together. It holds pointers into Global::BookList and is valid only while that list is neither
  // resized nor replaced.
  tmpBookList.clear();
  int destroyed = 0;
  if (engine::Scene* scene = node().GetScene()) {
    // The old items leave the group and stop reporting before they go, so a toggle that is
    // switched off on its way out never names a position of the new list.
    for (engine::Node* item : scene->FindAllWithTag("nBookItem")) {
      if (auto* toggle = item->Get<ui::Toggle>()) {
        toggle->onValueChanged.RemoveAllListeners();
        toggle->SetGroup(nullptr);
      }
    }
    destroyed = scene->DestroyAllWithTag("nBookItem");
  }
  Global::Log("destroy nBookItem: " + std::to_string(destroyed));

  // A user without a book gets the initial one here, so the search below has an id to look for.
  if (Global::User::CurrentBookId == 0) Global::User::CurrentBookId = Global::INIT_BOOK_ID;

  // The current book comes first and is listed without asking for permission, so it stays visible
  // even if the user's right to it has ended. The loop then skips it to avoid a second entry.
  BookInfo* current = Global::GetBookById(Global::User::CurrentBookId);
  if (current && current->LexiconId == tmpLexiconId) tmpBookList.push_back(current);
  for (auto& book : Global::BookList) {
    if (book.BookId == Global::User::CurrentBookId) continue;
    if (book.LexiconId == tmpLexiconId && Global::UserPermission(book.BookId))
      tmpBookList.push_back(&book);
  }

  // One pitch for each book, matching AddItem, which puts item i at i pitches from the top.
  nvBook->SetHeight(static_cast<float>(tmpBookList.size()) * BOOK_ITEM_PITCH);
  for (std::size_t i = 0; i < tmpBookList.size(); ++i)
    AddItem(static_cast<int>(i), "item" + std::to_string(i), *tmpBookList[i]);
  // AddItem shows the first item as switched on without reporting it, so the candidate is set to
  // match here. An empty list leaves the earlier candidate in place.
  if (!tmpBookList.empty()) tmpBookId = tmpBookList.front()->BookId;
  Global::Log(SelectLine(tmpLexiconId, tmpBookId));
}

// Builds one row from the "niBook" template. If that fails, the row is missing but the others keep
// their names and places, so their positions in tmpBookList still hold.
void Book::AddItem(int index, const std::string& name, BookInfo& book) {
  engine::Scene* scene = node().GetScene();
  if (!scene) return;
  engine::Node* item = nullptr;
  try {
    item = scene->Instantiate("niBook", nvBook);
  } catch (const std::exception& e) {
    Global::Error(std::string("niBook: ") + e.what());
    return;
  }
  if (!item) return;
  item->name = name;
  // The tag is how the next FillListBoxBook finds the row to remove it.
  if (item->tag.empty()) item->tag = "nBookItem";

  // Labels are addressed by their order within the row; one that the template lacks is skipped.
  auto label = [&](int i, const std::string& text) {
    if (auto* l = item->GetInHierarchy<ui::Label>(i)) l->SetText(text);
  };
  label(0, book.BookName);

  std::string status;
  // The first match wins: a free book shows no end date even to a VIP, and a VIP sees no date even
  // where a permission with one exists.
  if (book.LexiconId == Global::LEXICON_FREE) {
    status = "体验课本";
  } else if (Global::User::UserGroup == Global::USER_VIP) {
    status = "您是超级用户，当前课本无期限";
  } else if (BookPer* per = Global::User::GetBookPer(book.BookId)) {
    status = per->ExpireDate.Format("yyyy-MM-dd") + "到期   还有" + std::to_string(per->RemainDay) + "天";
  } else {
    status = "有效期未知";
  }
  label(3, status);

  int lessons = 0;
  for (auto& lesson : Global::LessonList)
    if (lesson.BookId == book.BookId) ++lessons;
  label(2, "总计" + std::to_string(lessons) + "课");

  // Down is negative, so item 2 sits at -2 pitches.
  item->SetAnchoredPosition({0, -BOOK_ITEM_PITCH * static_cast<float>(index)});
  item->SetLocalScale({1, 1, 1});

  if (auto* toggle = item->Get<ui::Toggle>()) {
    // The starting state is set silently, before the listener and the group are attached, so
    // building the list does not look like a click.
    toggle->SetIsOnWithoutNotify(index == 0);
    // Only switching on counts, since the toggle that goes off in exchange reports as well. The
    // name is captured by value because the parameter is gone by the time of a click.
    toggle->onValueChanged.AddListener([this, name](bool on) {
      if (on) OnBookClick(name);
    });
    toggle->SetGroup(tgBook);
  }
  if (auto* button = item->GetInHierarchy<ui::Button>(0)) {
    button->onClick.AddListener([this, name] { OnBookPointClick(name); });
  }
}

// Changes only the candidate; the user's current book stays as it is until OK.
void Book::OnBookClick(const std::string& name) {
  Global::Log("OnBookClick: " + name);
  int index = NameIndex(name);
  if (index < 0 || index >= static_cast<int>(tmpBookList.size())) return;
  tmpBookId = tmpBookList[static_cast<std::size_t>(index)]->BookId;
  Global::Log(SelectLine(tmpLexiconId, tmpBookId));
}

void Book::OnOkClick() {
  // A second press while the first choice is still loading is ignored.
  if (IsTaskRunning("LoadAndQuit")) return;
  // A candidate missing from the catalogue is never stored as the learner's book.
  if (tmpBookId == Global::User::CurrentBookId || !Global::GetBookById(tmpBookId)) {
    LoadScene("main");
    return;
  }
  // Text and buttons are set before the panel appears, so it never shows the state left by an
  // earlier failure.
  ShowWaitState(false);
  Show(pWait, true);
  StartTask("LoadAndQuit", LoadAndQuit());
}

void Book::OnCancelClick() {
  // While the task runs, CurrentBookId already names a book whose records are not loaded, so
  // leaving for the main scene has to wait.
  if (IsTaskRunning("LoadAndQuit")) return;
  LoadScene("main");
}

// Saves the choice, then loads the book's records. A failed save does not stop the loading; it
// only leaves choiceSaved false, which tells OnWaitBackClick that the server has nothing to undo.
engine::Task Book::LoadAndQuit() {
  // Kept before the overwrite below, because OnWaitBackClick returns to this book.
  previousBookId = Global::User::CurrentBookId;
  choiceSaved = false;
  Global::User::CurrentBookId = tmpBookId;
  Global::Log("Select Book - " + std::to_string(Global::User::CurrentBookId));

  JSONStr json;
  json.Add("act", "save");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("book_id", Global::User::CurrentBookId);
  const std::string url = Global::Server + "userconfig.php";
  Global::Log(Global::RequestLogLine("Save Config:", url, json));
  platform::HttpRequestPtr req = Global::POST(url, json);
  if (req) {
    if (!req->StartError().empty()) Global::Log(req->StartError());
    co_await req;
    std::string reply = core::Trim(req->Text());
    // The choice counts as saved only with a reply that is not empty, an error value of 0 and a
    // request that did not fail; each other outcome leaves choiceSaved false.
    if (reply.empty()) {
      Global::Log("Save config error return null ");
    } else if (core::JsonValue::Parse(reply).Int("error") != 0) {
      Global::Log("Save Config error - " + reply);
    } else {
      choiceSaved = !req->Failed();
    }
  } else {
    Global::Log("Save config error return null ");
  }
  // Awaited inside the same task, so the "LoadAndQuit" guards hold until the records are in or
  // have failed.
  co_await LoadRecords();
}

// Runs as the second half of LoadAndQuit or alone after a retry. It ends in one of two ways: the
// wait panel in its failed state, or the main scene with the records loaded.
engine::Task Book::LoadRecords() {
  platform::HttpRequestPtr req = Global::LoadRecordRequest("Load Book Record:");
  if (!req || !req->StartError().empty()) {
    if (req) Global::Log(req->StartError());
    ShowWaitState(true);
    co_return;
  }
  co_await req;
  std::string reply = req->Text();
  Global::Log("LoadAndQuit Return:" + reply);
  // The failure test comes first, so the reply of a failed request is never handed to
  // LoadBookRecord.
  if (req->Failed() || Global::LoadBookRecord(reply) == -1) {
    ShowWaitState(true);
    co_return;
  }
  LoadScene("main");
}

void Book::ShowWaitState(bool failed) {
  tWait->SetText(failed ? kLoadFailed : kWaiting);
  Show(bWaitRetry, failed);
  Show(bWaitBack, failed);
  // The card holds only its text while waiting, and the two buttons after a failure.
  if (engine::Node* card = pWait->FindDescendant("WaitCard")) card->SetHeight(failed ? 640.0f : 360.0f);
}

// Repeats only the loading. CurrentBookId already names the new book, and choiceSaved keeps the
// result of the first save. The task takes the same name again, so the other guards work for a
// retry too.
void Book::OnWaitRetryClick() {
  if (IsTaskRunning("LoadAndQuit")) return;
  ShowWaitState(false);
  StartTask("LoadAndQuit", LoadRecords());
}

void Book::OnWaitBackClick() {
  if (IsTaskRunning("LoadAndQuit")) return;
  // The new book's records are not in memory: studying it now would save over the learner's
  // progress on the server. Stay with the previous book, whose records are loaded.
  int restored = previousBookId != 0 ? previousBookId : Global::INIT_BOOK_ID;
  Global::User::CurrentBookId = restored;
  Global::Log("Select Book - " + std::to_string(restored));
  Show(pWait, false);
  // The server is told only if it had accepted the new book. The separate task name keeps this
  // from blocking OK; tmpBookId still holds the refused choice, so pressing OK again makes a fresh
  // attempt.
  if (choiceSaved) StartTask("RestoreBookChoice", RestoreBookChoice(restored));
}

// Sends the same save request as LoadAndQuit, but with the restored id. The outcome is only
// logged: nothing on the page depends on it.
engine::Task Book::RestoreBookChoice(int bookId) {
  JSONStr json;
  json.Add("act", "save");
  json.Add("id", Global::User::UserId);
  json.Add("pwd", Global::User::PassWord);
  json.Add("book_id", bookId);
  const std::string url = Global::Server + "userconfig.php";
  Global::Log(Global::RequestLogLine("Save Config:", url, json));
  platform::HttpRequestPtr req = Global::POST(url, json);
  if (!req) co_return;
  if (!req->StartError().empty()) {
    Global::Log(req->StartError());
    co_return;
  }
  co_await req;
  Global::Log("Save Config return - " + core::Trim(req->Text()));
}

// --- categories ---------------------------------------------------------------------------

void Book::ChooseLexicon(int lexiconId) {
  // All buttons are reset before one is highlighted, as the reset would wipe the highlight. The
  // list comes last because it reads the tmpLexiconId that SelectLexicon sets.
  UnSelectLexicon();
  SelectLexicon(lexiconId);
  FillListBoxBook();
}

void Book::OnFreeClick() { ChooseLexicon(Global::LEXICON_FREE); }
void Book::OnPrimaryClick() { ChooseLexicon(Global::LEXICON_PRIMARY); }
void Book::OnJuniorClick() { ChooseLexicon(Global::LEXICON_JUNIOR); }
void Book::OnSeniorClick() { ChooseLexicon(Global::LEXICON_SENIOR); }
void Book::OnCet4Click() { ChooseLexicon(Global::LEXICON_CET4); }
void Book::OnCet6Click() { ChooseLexicon(Global::LEXICON_CET6); }
void Book::OnPostClick() { ChooseLexicon(Global::LEXICON_POST); }
void Book::OnIeltsClick() { ChooseLexicon(Global::LEXICON_IELTS); }
void Book::OnToeflClick() { ChooseLexicon(Global::LEXICON_TOEFL); }

// Gives each button its unselected look: the free one always its normal image, the others normal
// and clickable or greyed and locked, depending on Flag.
void Book::UnSelectLexicon() {
  for (const Lexicon& lex : Lexicons()) {
    if (!lex.button) continue;
    if (lex.id == Global::LEXICON_FREE) {
      SetSprite(lex.button, lex.normal);
    } else if (Flag(lex.id) != 0) {
      SetSprite(lex.button, lex.normal);
      lex.button->interactable = true;
    } else {
      SetSprite(lex.button, kDisabledImage);
      lex.button->interactable = false;
    }
  }
}

// Sets the category as well as the picture, so it has to run before the list is filled.
void Book::SelectLexicon(int lexiconId) {
  tmpLexiconId = lexiconId;
  for (const Lexicon& lex : Lexicons())
    if (lex.id == lexiconId) SetSprite(lex.button, lex.selected);
}

int Book::ExistInBooKList(int bookId) const {
  for (BookInfo* book : tmpBookList)
    if (book->BookId == bookId) return 1;
  return 0;
}

// --- the knowledge outline ----------------------------------------------------------------

void Book::OnBookPointClick(const std::string& name) {
  // The outline has two sources: the book's own introduction if it has any text, otherwise the
  // knowledge points gathered from the questions of its lessons.
  int index = NameIndex(name);
  if (index < 0 || index >= static_cast<int>(tmpBookList.size())) return;
  BookInfo& book = *tmpBookList[static_cast<std::size_t>(index)];

  Show(pInfo, true);
  int destroyed = 0;
  if (engine::Scene* scene = node().GetScene()) destroyed = scene->DestroyAllWithTag("niLessonPoint");
  Global::Log("destroy niLessonPoint: " + std::to_string(destroyed));
  // The running height of the entries, from which PlaceEntry takes each position; without this
  // reset a second outline would start below the height of the first.
  PointListHeight = 0;

  if (core::Trim(book.Intro).empty()) {
    // The lessons give only question ids, so these are collected first and the full questions,
    // which hold the points, are then picked from the global list.
    std::unordered_set<int> ids;
    for (auto& lesson : Global::LessonList)
      if (lesson.BookId == book.BookId)
        for (const TinyQuestionInfo& q : lesson.QuestionList) ids.insert(q.QuestionId);
    // Points follow the global question order; a question listed twice adds nothing new.
    std::vector<KnowledgeInfo*> points;
    for (auto& question : Global::QuestionList) {
      if (!ids.count(question.QuestionId)) continue;
      for (KnowledgeInfo* k : question.PointList)
        if (k && !FindInTmpList(*k, points)) points.push_back(k);
    }
    // Forgets the texts of the outline shown before; otherwise AddPointItem would take the same
    // points for duplicates and drop them.
    tmpContentList.clear();
    for (std::size_t i = 0; i < points.size(); ++i) AddPointItem(static_cast<int>(i), *points[i]);
  } else {
    // Each paragraph passes index 0, so all these entries are named "point0". That does not affect
    // the layout, which follows PointListHeight and not the index.
    for (const std::string& paragraph : SplitNonEmpty(book.Intro, "^^")) AddPointIntroItem(0, paragraph);
  }

  // Known only after the last entry is placed; it includes the gap below that entry.
  nvPoint->SetHeight(PointListHeight);
  tInfoTitle->SetText(kOutlineTitle);
}

// Two objects are the same point when both SubId and ClassId agree, so copies held by different
// questions are found; comparing pointers would miss them.
bool Book::FindInTmpList(const KnowledgeInfo& k, const std::vector<KnowledgeInfo*>& list) {
  for (const KnowledgeInfo* p : list)
    if (p && p->SubId == k.SubId && p->ClassId == k.ClassId) return true;
  return false;
}

// Joins at most the first four names, with GetSep(i) in front of name i: three names give name 0,
// GetSep(1), name 1, GetSep(2), name 2.
std::string Book::PointEntryText(const KnowledgeInfo& point) {
  std::vector<std::string> names = point.GetPointName();
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
    if (i > 0) text += Global::GetSep(static_cast<int>(i));
    text += names[i];
  }
  return text;
}

// Points with different ids can still read the same, for instance when they differ only after the
// fourth name, so the finished text is compared too. A skipped point leaves a gap in the numbering
// of the names but none on the page.
void Book::AddPointItem(int index, const KnowledgeInfo& point) {
  std::string text = PointEntryText(point);
  for (const std::string& shown : tmpContentList) {
    if (shown == text) {
      Global::PlatformLog("#### tmpContent has added!");
      return;
    }
  }
  tmpContentList.push_back(text);
  PlaceEntry(index, text, 40);
}

// Paragraphs are not checked for repeats, and they stand further apart than points: 70 against 40.
void Book::AddPointIntroItem(int index, const std::string& text) { PlaceEntry(index, text, 70); }

// Puts one entry below those already placed. If the template cannot be created, the height stays
// unchanged and the next entry takes the place.
void Book::PlaceEntry(int index, const std::string& text, float gap) {
  engine::Scene* scene = node().GetScene();
  if (!scene) return;
  engine::Node* item = nullptr;
  try {
    item = scene->Instantiate("niLessonPoint", nvPoint);
  } catch (const std::exception& e) {
    Global::Error(std::string("niLessonPoint: ") + e.what());
    return;
  }
  if (!item) return;
  item->name = "point" + std::to_string(index);
  if (item->tag.empty()) item->tag = "niLessonPoint";
  ui::Label* label = item->GetInHierarchy<ui::Label>(0);
  if (label) label->SetText(text);
  Global::PlatformLog("#### AddPointItem " + item->name);
  item->SetLocalScale({1, 1, 1});
  item->SetAnchoredPosition({0, -PointListHeight});
  // The text must be set by now, as it decides the preferred height. With labels 100 and 60 high
  // and a gap of 40, the entries sit at 0 and -140, and the height ends at 240.
  PointListHeight += (label ? label->PreferredHeight() : 0) + gap;
}

// Only hides the panel; its entries stay until the next outline is opened and removes them.
void Book::OnInfoOkClick() { Show(pInfo, false); }
