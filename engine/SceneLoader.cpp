/*
 * Turns JSON node files into node trees in two stages. Build reads a file into a prepared tree,
 * with templates copied in, behaviours held as slots and the targets of toggle groups and scroll
 * views kept as names. Copy then clones that tree for each use, makes the real behaviours from the
 * registry and resolves the names. Prepared trees are cached and reused until CheckFilesAgain
 * makes the next use compare the files' times and sizes with those noted. Bad file content ends in
 * a SceneLoadError, and a half-built tree goes with the unique_ptr that holds it.
 */
#include "engine/SceneLoader.h"

#include <algorithm>
#include <typeinfo>

#include "engine/Engine.h"
#include "engine/Scene.h"
#include "ui/Widgets.h"

namespace engine {

using nlohmann::json;

namespace {

// Depth is 0 for the file asked for and grows by one per template file; a file being built at
// depth 16 may not name another template.
constexpr int kMaxTemplateDepth = 16;

// With the path "vLesson/bPlay" the message reads "assets/scenes/Main.json: node vLesson/bPlay:
// ..."; an empty path leaves the node part out. Being noreturn, it lets AlignOf end on a failure
// without a return value.
[[noreturn]] void Fail(const std::string& file, const std::string& path, const std::string& why) {
  throw SceneLoadError(file + ": " + (path.empty() ? "" : "node " + path + ": ") + why);
}

// The place an error is reported for. It only refers to its two strings, so it must not outlive
// the function that holds them.
struct Ctx {
  const std::string& file;
  const std::string& path;
  [[noreturn]] void Fail(const std::string& why) const { engine::Fail(file, path, why); }
};

// Whole numbers pass as well as fractions, so 40 and 40.5 are both good; a number in quotes is
// refused, not converted.
float Num(const Ctx& c, const json& v, const char* key) {
  if (!v.is_number()) c.Fail(std::string("\"") + key + "\" must be a number");
  return v.get<float>();
}

bool Bool(const Ctx& c, const json& v, const char* key) {
  if (!v.is_boolean()) c.Fail(std::string("\"") + key + "\" must be true or false");
  return v.get<bool>();
}

std::string Str(const Ctx& c, const json& v, const char* key) {
  if (!v.is_string()) c.Fail(std::string("\"") + key + "\" must be a text");
  return v.get<std::string>();
}

Vec2 V2(const Ctx& c, const json& v, const char* key) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
    c.Fail(std::string("\"") + key + "\" must be two numbers");
  return {v[0].get<float>(), v[1].get<float>()};
}

// The third number may be left out and is then 1, which is neutral for a scale: [2, 2] gives (2,
// 2, 1).
Vec3 V3(const Ctx& c, const json& v, const char* key) {
  if (!v.is_array() || (v.size() != 3 && v.size() != 2))
    c.Fail(std::string("\"") + key + "\" must be three numbers");
  for (auto& e : v)
    if (!e.is_number()) c.Fail(std::string("\"") + key + "\" must be three numbers");
  return {v[0].get<float>(), v[1].get<float>(), v.size() == 3 ? v[2].get<float>() : 1.0f};
}

Color Col(const Ctx& c, const json& v, const char* key) {
  Color out;
  if (!v.is_string() || !Color::Parse(v.get<std::string>(), out))
    c.Fail(std::string("\"") + key + "\" must be a colour \"#RRGGBB\" or \"#RRGGBBAA\"");
  return out;
}

// Names must match exactly, letter case included: "upperLeft" is found, "UpperLeft" fails the
// load.
ui::Align AlignOf(const Ctx& c, const json& v) {
  static const std::pair<const char*, ui::Align> names[] = {
      {"upperLeft", ui::Align::UpperLeft}, {"upper", ui::Align::Upper},
      {"upperRight", ui::Align::UpperRight}, {"left", ui::Align::Left},
      {"center", ui::Align::Center}, {"right", ui::Align::Right},
      {"lowerLeft", ui::Align::LowerLeft}, {"lower", ui::Align::Lower},
      {"lowerRight", ui::Align::LowerRight}};
  std::string s = Str(c, v, "align");
  for (auto& [n, a] : names)
    if (s == n) return a;
  c.Fail("unknown alignment \"" + s + "\"");
}

// Lets a node lay its keys over a template: if the template's root already has a label, "label":
// {"size": 30} changes that label's size and leaves its other settings, instead of attaching a
// second label.
template <class T>
T* GetOrAdd(Node& n) {
  if (T* t = n.Get<T>()) return t;
  return n.Add<T>();
}

// Reads `obj[key]` through `read` when present.
template <class F>
void Opt(const json& obj, const char* key, F&& read) {
  // A null counts as an absent key, so "pos": null on a node built from a template keeps the
  // template's position.
  auto it = obj.find(key);
  if (it != obj.end() && !it->is_null()) read(*it);
}

const json& ObjOf(const Ctx& c, const json& v, const char* key) {
  if (!v.is_object()) c.Fail(std::string("\"") + key + "\" must be an object");
  return v;
}

}  // namespace

// What a tree under construction still has to connect, and which files it came from. Targets stay
// names because they may stand later in the file, or outside it in the scene a template is put
// into. The widget pointers are borrowed from the tree, so they hold only as long as it does.
struct SceneLoader::Links {
  std::vector<std::pair<ui::Toggle*, std::string>> groups;
  std::vector<std::pair<ui::ScrollView*, std::string>> contents;
  struct Stamp {
    std::string path;
    std::filesystem::file_time_type time;
    std::uintmax_t size = 0;
  };
  std::vector<Stamp> files;  // the file and those of the templates built into it
};

// A finished tree kept as the pattern for copies. It is never put into a scene itself; Copy and
// BuildNode only read it.
struct SceneLoader::Prepared {
  std::string file;  // "assets/…", for messages
  bool sceneRoot = false;
  std::unique_ptr<Node> root;
  Links links;       // into `root`
  std::vector<const Component*> linked;  // the widgets of `links`
  // True while the files count as unchanged; CheckFilesAgain clears it, and PrepareAt sets it
  // again once the stamps still match.
  bool checked = true;
  // Gathers both kinds of linked widget into one list for CopyTree. It must run after the last
  // link is entered, or the copies of later ones would be missing from the CopyMap.
  void FindLinked() {
    linked.clear();
    for (auto& [t, name] : links.groups) linked.push_back(t);
    for (auto& [v, name] : links.contents) linked.push_back(v);
  }
};

namespace {

namespace fs = std::filesystem;

// A behaviour named in a file: a prepared tree keeps its type and fields, every copy gets a
// new one.
class BehaviourSlot : public Component {
 public:
  // A slot is a plain component whose AsBehaviour gives nullptr, so Collect passes over it. The
  // type was checked against the registry when the file was applied.
  std::string type;
  std::vector<std::pair<std::string, std::string>> fields;
  std::unique_ptr<Component> Clone() const override { return std::make_unique<BehaviourSlot>(*this); }
};

// Which copy a linked widget of the source tree became.
struct CopyMap {
  // Source widget first, its copy second; only widgets in the `linked` list are entered, so the
  // linear search stays short.
  std::vector<std::pair<const Component*, Component*>> pairs;
  template <class T>
  T* Of(const T* from) const {
    // The downcast relies on Clone giving a component of the same concrete type as its source.
    for (auto& [a, b] : pairs)
      if (a == from) return static_cast<T*>(b);
    return nullptr;
  }
};

// Copies a tree; behaviour slots stay slots unless `registry` is given, which makes them.
// `linked` are the source's widgets whose copies `map` must name.
std::unique_ptr<Node> CopyTree(const Node& from, const BehaviourRegistry* registry,
                               const std::vector<const Component*>& linked, CopyMap& map) {
  // Gives name, tag, active flag and rect; the components and children follow below.
  auto n = from.CopyAlone();
  for (auto& c : from.Components()) {
    std::unique_ptr<Component> made;
    // With a registry the copy is meant for use and each slot becomes a new behaviour with its
    // field names. Without one the copy goes into another prepared tree, and the slot is cloned
    // like other components.
    if (registry && typeid(*c) == typeid(BehaviourSlot)) {
      const auto& slot = static_cast<const BehaviourSlot&>(*c);
      std::unique_ptr<Behaviour> b = registry->Create(slot.type);
      b->fieldMap = slot.fields;
      made = std::move(b);
    } else {
      made = c->Clone();
    }
    // Kinds whose Clone gives nullptr are left out of the copy.
    if (!made) continue;
    Component* copy = n->AddComponent(std::move(made));
    if (std::find(linked.begin(), linked.end(), c.get()) != linked.end()) map.pairs.emplace_back(c.get(), copy);
  }
  // AppendToCopy tells no component anything, so the copy stays quiet until its root is added to a
  // node with AddChild.
  for (auto& child : from.Children()) n->AppendToCopy(CopyTree(*child, registry, linked, map));
  return n;
}

// Uses the error_code forms, so a missing or unreadable file gives false instead of an exception.
bool StampOf(const std::string& path, fs::file_time_type& time, std::uintmax_t& size) {
  std::error_code ec;
  time = fs::last_write_time(path, ec);
  if (ec) return false;
  size = fs::file_size(path, ec);
  return !ec;
}

}  // namespace

SceneLoader::SceneLoader(const Resources& res, const BehaviourRegistry& registry)
    : res_(res), registry_(registry) {}

SceneLoader::~SceneLoader() = default;

// Problems with the file as a whole become SceneLoadErrors with its name, so callers have one
// exception type to handle for them.
json SceneLoader::Read(const std::string& relativePath) const {
  auto text = res_.ReadText(relativePath);
  std::string file = "assets/" + relativePath;
  if (!text) throw SceneLoadError(file + ": cannot be read");
  json doc;
  try {
    doc = json::parse(*text);
  } catch (const json::parse_error& e) {
    throw SceneLoadError(file + ": not valid JSON (" + e.what() + ")");
  }
  if (!doc.is_object()) throw SceneLoadError(file + ": the top level must be a node object");
  return doc;
}

// Only clears flags and touches no file. Each tree is compared with its files at its next use, so
// trees that are not used again cost nothing.
void SceneLoader::CheckFilesAgain() {
  for (auto& [path, p] : prepared_) p->checked = false;
}

// The stamps include the templates built in, so a change to niLesson.json also outdates each scene
// that contains it. A file that has disappeared counts as changed.
bool SceneLoader::Current(const Prepared& p) const {
  for (const auto& stamp : p.links.files) {
    fs::file_time_type time;
    std::uintmax_t size = 0;
    if (!StampOf(stamp.path, time, size) || time != stamp.time || size != stamp.size) return false;
  }
  return true;
}

const SceneLoader::Prepared& SceneLoader::Prepare(const std::string& relativePath, bool sceneRoot) {
  return PrepareAt(relativePath, sceneRoot, 0);
}

// Finds the tree in the cache or builds it. The returned reference lasts until a later call finds
// the files changed and erases the entry, so take what is needed from it before preparing the same
// file again.
const SceneLoader::Prepared& SceneLoader::PrepareAt(const std::string& relativePath, bool sceneRoot, int depth) {
  // One file can be held twice: as a scene its top node is laid over a stretched canvas, as a tree
  // it is an ordinary node, and the two must not be mixed up.
  const std::string key = (sceneRoot ? "scene:" : "tree:") + relativePath;
  auto it = prepared_.find(key);
  if (it != prepared_.end()) {
    if (it->second->checked) return *it->second;
    if (Current(*it->second)) {
      it->second->checked = true;
      return *it->second;
    }
    prepared_.erase(it);
  }
  auto& slot = prepared_[key];
  try {
    slot = Build(relativePath, sceneRoot, depth);
  } catch (...) {
    prepared_.erase(key);  // a bad file is read again at its next use
    throw;
  }
  return *slot;
}

// Notes the file's stamp, reads it, builds the tree and lastly gathers the linked widgets. Nothing
// is stored in the cache here; PrepareAt does that once the whole build has succeeded.
std::unique_ptr<SceneLoader::Prepared> SceneLoader::Build(const std::string& relativePath, bool sceneRoot,
                                                          int depth) {
  auto p = std::make_unique<Prepared>();
  p->file = "assets/" + relativePath;
  p->sceneRoot = sceneRoot;
  Links::Stamp own{res_.Path(relativePath), {}, 0};
  StampOf(own.path, own.time, own.size);  // before reading: a change while reading is seen next time
  p->links.files.push_back(own);
  json doc = Read(relativePath);
  try {
    if (sceneRoot) {
      // The scene root is the canvas itself unless the file places it otherwise.
      p->root = std::make_unique<Node>("Canvas");
      // Stretched anchors with a zero size delta give exactly the parent's size. With a new node's
      // default delta of 100 x 100, a 1080 x 1920 canvas would come out as 1180 x 2020.
      p->root->SetAnchors({0, 0}, {1, 1});
      p->root->SetSizeDelta({0, 0});
      // The empty path keeps the canvas out of messages: a child's path starts with its own name,
      // as in "vLesson/bPlay".
      Apply(*p->root, doc, p->file, p->links, depth, "");
    } else {
      p->root = BuildNode(doc, p->file, p->links, depth, "");
    }
  } catch (const json::exception& e) {
    // Catches what the JSON library throws itself, such as a behaviour without "type". A
    // SceneLoadError from Fail is no json::exception and passes through with its node path.
    throw SceneLoadError(p->file + ": " + e.what());
  }
  p->FindLinked();
  return p;
}

// Makes a tree ready for use and connects its links. `outer` is where names not found in the copy
// are looked up next; it may be null. If a name is found nowhere, the exception discards the whole
// copy.
std::unique_ptr<Node> SceneLoader::Copy(const Prepared& prepared, Node* outer) const {
  CopyMap map;
  std::unique_ptr<Node> root = CopyTree(*prepared.root, &registry_, prepared.linked, map);
  auto find = [&](const std::string& name) -> Node* {
    if (Node* n = root->FindDescendant(name)) return n;
    return outer ? outer->FindDescendant(name) : nullptr;
  };
  for (auto& [from, name] : prepared.links.groups) {
    // The link points at the prepared tree's widget; the map turns it into this copy's own, so the
    // pattern stays untouched.
    ui::Toggle* toggle = map.Of(from);
    Node* g = find(name);
    auto* group = g ? g->Get<ui::ToggleGroup>() : nullptr;
    if (!group) Fail(prepared.file, toggle->node().name, "toggle group \"" + name + "\" not found");
    toggle->SetGroup(group);
  }
  for (auto& [from, name] : prepared.links.contents) {
    ui::ScrollView* scroll = map.Of(from);
    // The scroll view's own subtree comes first, so two scroll views in one file can each have a
    // content node named "vLesson" and get their own. The rest of the copy and then `outer` are
    // tried after that.
    Node* n = scroll->node().FindDescendant(name);
    if (!n) n = find(name);
    if (!n) Fail(prepared.file, scroll->node().name, "scroll content \"" + name + "\" not found");
    scroll->content = n;
  }
  return root;
}

// Makes one node with all its descendants. `path` arrives as the parent's path and is extended
// here, so errors before the name is read point at the parent.
std::unique_ptr<Node> SceneLoader::BuildNode(const json& j, const std::string& file, Links& links,
                                             int depth, std::string path) {
  if (!j.is_object()) Fail(file, path, "a node must be an object");
  auto nameIt = j.find("name");
  if (nameIt == j.end() || !nameIt->is_string()) Fail(file, path, "a node needs a \"name\"");
  path = path.empty() ? nameIt->get<std::string>() : path + "/" + nameIt->get<std::string>();
  Ctx c{file, path};

  std::unique_ptr<Node> node;
  auto tIt = j.find("template");
  if (tIt != j.end() && !tIt->is_null()) {
    std::string tname = Str(c, *tIt, "template");
    if (depth >= kMaxTemplateDepth) c.Fail("templates nest too deep (at \"" + tname + "\")");
    // The reference is used up at once by the copy and the link transfer below, before another
    // file can be prepared.
    const Prepared& t = PrepareAt("templates/" + tname + ".json", false, depth + 1);
    // Built into this file: behaviours stay slots, links join this file's.
    CopyMap map;
    node = CopyTree(*t.root, nullptr, t.linked, map);
    // The template's links point into its own prepared tree, so they are moved over to the widgets
    // of the copy. They are entered before this node's keys: a "content" given here is assigned
    // later in Copy and replaces the template's, whose name must still be found.
    for (auto& [from, name] : t.links.groups) links.groups.emplace_back(map.Of(from), name);
    for (auto& [from, name] : t.links.contents) links.contents.emplace_back(map.Of(from), name);
    // Passes on the stamps of nested templates too. A template used twice is listed twice, which
    // only repeats a check.
    links.files.insert(links.files.end(), t.links.files.begin(), t.links.files.end());
  } else {
    node = std::make_unique<Node>();
  }
  // Runs after the template copy, so the keys given here win and "children" are added behind the
  // template's own.
  Apply(*node, j, file, links, depth, path);
  return node;
}

// Lays the keys of one JSON object over a node that may already be filled from a template;
// whatever the file doesn't mention stays as it is. "template" has no branch here because
// BuildNode has dealt with it.
void SceneLoader::Apply(Node& n, const json& j, const std::string& file, Links& links, int depth,
                        const std::string& path) {
  Ctx c{file, path};
  // One pass over the keys present; the node's active state and its children come last, so
  // that the children see the node complete.
  const json* active = nullptr;
  const json* children = nullptr;
  // nlohmann::json keeps an object's keys sorted, so components are attached in the order of their
  // keys, not in the order written in the file. Inside a branch the sequence of Opt calls decides.
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& key = it.key();
    const json& val = it.value();
    if (val.is_null()) continue;
    if (key == "active") {
      active = &val;
    } else if (key == "children") {
      children = &val;
    } else if (key == "name") {
      const json& v = val;
      n.name = Str(c, v, "name");
    } else if (key == "tag") {
      const json& v = val;
      n.tag = Str(c, v, "tag");
    } else if (key == "rect") {
      const json& r = val;
      if (!r.is_object()) c.Fail("\"rect\" must be an object");
      // SetAnchors takes both corners, so the present ones are the starting point. On a new node
      // "anchorMax": [1, 0.5] alone gives (0.5, 0.5) to (1, 0.5).
      Vec2 amin = n.AnchorMin(), amax = n.AnchorMax();
      Opt(r, "anchorMin", [&](const json& v) { amin = V2(c, v, "anchorMin"); });
      Opt(r, "anchorMax", [&](const json& v) { amax = V2(c, v, "anchorMax"); });
      n.SetAnchors(amin, amax);
      Opt(r, "pivot", [&](const json& v) { n.SetPivot(V2(c, v, "pivot")); });
      Opt(r, "pos", [&](const json& v) { n.SetAnchoredPosition(V2(c, v, "pos")); });
      Opt(r, "size", [&](const json& v) { n.SetSizeDelta(V2(c, v, "size")); });
    } else if (key == "scale") {
      const json& v = val;
      n.SetLocalScale(V3(c, v, "scale"));
    } else if (key == "rotation") {
      const json& v = val;
      n.SetRotationZ(Num(c, v, "rotation"));
    } else if (key == "image") {
      const json& o = ObjOf(c, val, "image");
      auto* im = GetOrAdd<ui::Image>(n);
      Opt(o, "sprite", [&](const json& v) { im->sprite = Str(c, v, "sprite"); });
      Opt(o, "color", [&](const json& v) { im->color = Col(c, v, "color"); });
      Opt(o, "radius", [&](const json& v) { im->cornerRadius = Num(c, v, "radius"); });
      Opt(o, "border", [&](const json& v) { im->borderWidth = Num(c, v, "border"); });
      Opt(o, "borderColor", [&](const json& v) { im->borderColor = Col(c, v, "borderColor"); });
      Opt(o, "fill", [&](const json& v) {
        im->fillAmount = Num(c, v, "fill");
        im->filled = true;
      });
      // Read after "fill", which turns filling on by itself: "fill": 0.5 with "filled": false
      // stores the amount but leaves filling off.
      Opt(o, "filled", [&](const json& v) { im->filled = Bool(c, v, "filled"); });
      Opt(o, "fillMethod", [&](const json& v) {
        std::string m = Str(c, v, "fillMethod");
        if (m == "horizontal") im->fillMethod = ui::FillMethod::Horizontal;
        else if (m == "vertical") im->fillMethod = ui::FillMethod::Vertical;
        else if (m == "radial360") im->fillMethod = ui::FillMethod::Radial360;
        else c.Fail("unknown fill method \"" + m + "\"");
      });
      Opt(o, "preserveAspect", [&](const json& v) { im->preserveAspect = Bool(c, v, "preserveAspect"); });
    } else if (key == "label") {
      const json& o = ObjOf(c, val, "label");
      auto* l = GetOrAdd<ui::Label>(n);
      auto& st = l->Style();
      Opt(o, "size", [&](const json& v) { st.fontSize = Num(c, v, "size"); });
      Opt(o, "color", [&](const json& v) { st.color = Col(c, v, "color"); });
      Opt(o, "align", [&](const json& v) { st.align = AlignOf(c, v); });
      Opt(o, "wrap", [&](const json& v) { st.wrap = Bool(c, v, "wrap"); });
      Opt(o, "rich", [&](const json& v) { st.richText = Bool(c, v, "rich"); });
      Opt(o, "lineSpacing", [&](const json& v) { st.lineSpacing = Num(c, v, "lineSpacing"); });
      Opt(o, "bold", [&](const json& v) { st.bold = Bool(c, v, "bold"); });
      Opt(o, "minSize", [&](const json& v) { st.minFontSize = Num(c, v, "minSize"); });
      Opt(o, "text", [&](const json& v) { l->SetText(Str(c, v, "text")); });
      // The style is written through a reference, field by field, so the label is marked once when
      // all of it is in place.
      l->MarkDirty();
    } else if (key == "button") {
      const json& o = ObjOf(c, val, "button");
      auto* b = GetOrAdd<ui::Button>(n);
      Opt(o, "interactable", [&](const json& v) { b->interactable = Bool(c, v, "interactable"); });
      Opt(o, "dimWhenInert", [&](const json& v) { b->dimWhenInert = Bool(c, v, "dimWhenInert"); });
    } else if (key == "toggleGroup") {
      const json& o = ObjOf(c, val, "toggleGroup");
      auto* g = GetOrAdd<ui::ToggleGroup>(n);
      Opt(o, "allowSwitchOff", [&](const json& v) { g->allowSwitchOff = Bool(c, v, "allowSwitchOff"); });
    } else if (key == "toggle") {
      const json& o = ObjOf(c, val, "toggle");
      auto* t = GetOrAdd<ui::Toggle>(n);
      // A value from a file is a starting state, not a user's action, so no listener is told. The
      // group is still only a name at this point.
      Opt(o, "isOn", [&](const json& v) { t->SetIsOnWithoutNotify(Bool(c, v, "isOn")); });
      Opt(o, "interactable", [&](const json& v) { t->interactable = Bool(c, v, "interactable"); });
      Opt(o, "group", [&](const json& v) { links.groups.emplace_back(t, Str(c, v, "group")); });
    } else if (key == "input") {
      const json& o = ObjOf(c, val, "input");
      auto* in = GetOrAdd<ui::InputField>(n);
      Opt(o, "placeholder", [&](const json& v) { in->placeholder = Str(c, v, "placeholder"); });
      Opt(o, "password", [&](const json& v) {
        in->contentType = Bool(c, v, "password") ? ui::ContentType::Password : ui::ContentType::Standard;
      });
      Opt(o, "size", [&](const json& v) { in->style.fontSize = Num(c, v, "size"); });
      Opt(o, "color", [&](const json& v) { in->style.color = Col(c, v, "color"); });
      Opt(o, "placeholderColor", [&](const json& v) { in->placeholderColor = Col(c, v, "placeholderColor"); });
      Opt(o, "align", [&](const json& v) { in->style.align = AlignOf(c, v); });
      Opt(o, "maxLength", [&](const json& v) {
        // Tests the JSON type first: 0 and 12 pass, while -1 and 12.0 fail.
        if (!v.is_number_integer() || v.get<int>() < 0) c.Fail("\"maxLength\" must be a whole number >= 0");
        in->maxLength = v.get<int>();
      });
      Opt(o, "interactable", [&](const json& v) { in->interactable = Bool(c, v, "interactable"); });
      // Comes after the content type, style and length limit, so the text is set on a field that
      // already has them.
      Opt(o, "text", [&](const json& v) { in->SetText(Str(c, v, "text")); });
      in->ForceLabelUpdate();
    } else if (key == "dropdown") {
      const json& o = ObjOf(c, val, "dropdown");
      auto* d = GetOrAdd<ui::Dropdown>(n);
      Opt(o, "options", [&](const json& v) {
        if (!v.is_array()) c.Fail("\"options\" must be a list of texts");
        // A list given here replaces the one from a template rather than adding to it.
        d->ClearOptions();
        for (auto& e : v) d->options.push_back(Str(c, e, "options"));
      });
      // Follows "options", so the list is filled when an entry is chosen by its index.
      Opt(o, "value", [&](const json& v) {
        if (!v.is_number_integer()) c.Fail("\"value\" must be a whole number");
        d->SetValueWithoutNotify(v.get<int>());
      });
      Opt(o, "size", [&](const json& v) { d->fontSize = Num(c, v, "size"); });
      Opt(o, "color", [&](const json& v) { d->textColor = Col(c, v, "color"); });
    } else if (key == "scroll") {
      const json& o = ObjOf(c, val, "scroll");
      auto* s = GetOrAdd<ui::ScrollView>(n);
      Opt(o, "content", [&](const json& v) { links.contents.emplace_back(s, Str(c, v, "content")); });
      Opt(o, "vertical", [&](const json& v) { s->vertical = Bool(c, v, "vertical"); });
      Opt(o, "horizontal", [&](const json& v) { s->horizontal = Bool(c, v, "horizontal"); });
    } else if (key == "slider") {
      const json& o = ObjOf(c, val, "slider");
      auto* s = GetOrAdd<ui::Slider>(n);
      Opt(o, "min", [&](const json& v) { s->minValue = Num(c, v, "min"); });
      Opt(o, "max", [&](const json& v) { s->maxValue = Num(c, v, "max"); });
      Opt(o, "interactable", [&](const json& v) { s->interactable = Bool(c, v, "interactable"); });
      // Follows "min" and "max", so the value is set when the range is already that of the file.
      Opt(o, "value", [&](const json& v) { s->SetValueWithoutNotify(Num(c, v, "value")); });
    } else if (key == "audio") {
      const json& o = ObjOf(c, val, "audio");
      auto* a = GetOrAdd<ui::AudioSource>(n);
      Opt(o, "clip", [&](const json& v) { a->clip = Str(c, v, "clip"); });
      Opt(o, "volume", [&](const json& v) { a->volume = Num(c, v, "volume"); });
    } else if (key == "video") {
      (void)ObjOf(c, val, "video");
      GetOrAdd<ui::VideoView>(n);
    } else if (key == "behaviours") {
      const json& list = val;
      if (!list.is_array()) c.Fail("\"behaviours\" must be a list");
      for (auto& b : list) {
        if (!b.is_object()) c.Fail("a behaviour must be an object with a \"type\"");
        std::string type = Str(c, b.at("type"), "type");
        // Checked while the file is prepared, so a misspelt type is reported with its node path
        // before a copy is made; CopyTree creates the behaviour much later.
        if (!registry_.Has(type)) c.Fail("unknown behaviour type \"" + type + "\"");
        auto made = std::make_unique<BehaviourSlot>();
        made->type = type;
        Opt(b, "fields", [&](const json& f) {
          if (!f.is_object()) c.Fail("\"fields\" must be an object of node names");
          // Each field name is paired with the node name it is to be bound to; whether that node
          // exists is not looked at here.
          for (auto& [field, target] : f.items()) made->fields.emplace_back(field, Str(c, target, "fields"));
        });
        n.AddComponent(std::move(made));
      }
    }
  }
  if (active) {
    const json& v = *active;
    n.SetActive(Bool(c, v, "active"));
  }
  if (children) {
    const json& list = *children;
      if (!list.is_array()) c.Fail("\"children\" must be a list");
      // A child is built with its whole subtree before it is added. `depth` stays the same,
      // because it counts template files and not levels of nodes.
      for (auto& child : list) n.AddChild(BuildNode(child, file, links, depth, path));
  }
}

namespace {
// A node's own behaviours come before those of its children, in component order. Inactive nodes
// are included; a destroyed child is skipped with all that is below it.
void Collect(Node& n, std::vector<Behaviour*>& out) {
  for (auto& comp : n.Components())
    if (auto* b = comp->AsBehaviour()) out.push_back(b);
  for (auto& c : n.Children())
    if (!c->IsDestroyed()) Collect(*c, out);
}
}  // namespace

// The list is a snapshot of borrowed pointers: behaviours added afterwards are not in it, and
// deleting a node leaves its entries dangling.
std::vector<Behaviour*> SceneLoader::BehavioursOf(Node& root) {
  std::vector<Behaviour*> out;
  Collect(root, out);
  return out;
}

}  // namespace engine
