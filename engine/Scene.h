#pragma once
// Scenes: a node tree loaded by name from assets/scenes/NAME.json, with its behaviours. The
// scene's controller is the behaviour registered for the scene's name; it is attached to the
// root node. Item templates (assets/templates/NAME.json) use the same node format.
//
// Node format (every key optional except "name"):
//   { "name": "bLogin", "tag": "", "active": true,
//     "rect": { "anchorMin": [0.5,0.5], "anchorMax": [0.5,0.5], "pivot": [0.5,0.5],
//               "pos": [0,-300], "size": [800,120] },          // size = size delta
//     "scale": [1,1,1], "rotation": 0,
//     "image":  { "sprite": "ui/eye", "color": "#41BFFF", "radius": 60, "border": 0,
//                 "borderColor": "#9199B2", "fill": 1, "fillMethod": "horizontal",
//                 "preserveAspect": false },
//     "label":  { "text": "登录", "size": 48, "color": "#FFFFFF", "align": "center",
//                 "wrap": true, "rich": true, "lineSpacing": 1.0, "bold": false,
//                 "minSize": 30 },       // shrink text that does not fit, down to 30, then "…"
//     "button": { "interactable": true, "dimWhenInert": true },
//     "toggle": { "isOn": false, "group": "tgLesson" },          // group = a node name
//     "toggleGroup": { "allowSwitchOff": false },
//     "input":  { "text": "", "placeholder": "请输入用户名", "password": false, "size": 40,
//                 "color": "#223263", "placeholderColor": "#9199B2", "align": "left",
//                 "maxLength": 0 },
//     "dropdown": { "options": ["免费"], "value": 0, "size": 40 },
//     "scroll": { "content": "vLesson", "vertical": true, "horizontal": false },
//     "slider": { "value": 0, "min": 0, "max": 1 },
//     "audio":  { "clip": "sounds/welcome.wav", "volume": 1 },
//     "video":  { },                                               // a media player view
//     "behaviours": [ { "type": "LoginLightAnima", "fields": { "iLight": "iLight" } } ],
//     "template": "niLesson",      // instantiate that template here (its root takes this
//                                  // node's name and rect unless given)
//     "children": [ … ] }
// Alignments: "upperLeft" "upper" "upperRight" "left" "center" "right" "lowerLeft" "lower"
// "lowerRight". The canvas is 1080 x 1920 design units with the origin at its centre.
//
// Files: the scene "Main" is assets/scenes/Main.json (a name differing only in letter case
// finds it too, so "main" loads "Main"); the template "niLesson" is
// assets/templates/niLesson.json. A scene file's top node is the canvas: it stretches over
// the whole screen unless its "rect" says otherwise. Unknown keys are ignored; a wrong type
// or value, an unknown behaviour type, a missing toggle group or scroll content, or a
// missing template fails with SceneLoadError naming the file, the node path and the reason.
// A template node ("template") is built from the template file; then this node's keys are
// applied over it: its name, the rect keys it gives, further components, extra children.
// "toggle.group" and "scroll.content" name nodes; they are looked up in the file's own tree
// first, then (for a template) in the scene.
//
// Controllers and behaviours: register each type once, by name, in the app's registry:
//   registry.Add<Login>("Login");          // the controller of the scene "Login"
//   registry.Add<LoginLightAnima>("LoginLightAnima");   // named in scene files
// and bind widget fields in Bind (BIND(b, bLogin) binds the field bLogin to the node or
// widget named "bLogin"; a missing one fails the load with "scene X: widget NAME not found").
// Order at load: Bind of all, Awake of the file's behaviours then the controller's, OnEnable
// of the shown ones, Start likewise — all before the scene's first frame. Behaviours added
// by code (node->Add<T>()) get Bind/Awake/OnEnable/Start before their first frame.
// Focus, typing: text typed on a hardware keyboard goes to the focused InputField;
// Backspace and Return reach it through the same text ("\b", "\r"), Return fires onSubmit.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/Node.h"

namespace ui {
class InputField;
}

namespace engine {

class Engine;

class SceneLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Creates behaviours by type name: scene controllers by scene name, components by their
// type name in scene files. The app fills one registry in main (app/Registry.cpp).
class BehaviourRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Behaviour>()>;
  template <class T>
  void Add(const std::string& typeName) {
    factories_[typeName] = [] { return std::make_unique<T>(); };
  }
  std::unique_ptr<Behaviour> Create(const std::string& typeName) const;
  bool Has(const std::string& typeName) const { return factories_.count(typeName) != 0; }

 private:
  std::map<std::string, Factory> factories_;
};

class Scene {
 public:
  Scene(std::string name, std::unique_ptr<Node> root);
  ~Scene();
  const std::string& Name() const { return name_; }
  Node& Root() { return *root_; }
  // The controller registered for this scene's name (nullptr for a scene without one).
  Behaviour* Controller() const { return controller_; }
  template <class T>
  T* ControllerAs() const { return dynamic_cast<T*>(controller_); }

  // Lookups over the live (not destroyed) nodes, in hierarchy order.
  Node* FindByName(const std::string& name);
  // A path "a/b/c": the first node named a anywhere, then descendants named b, then c.
  Node* FindByPath(const std::string& path);
  std::vector<Node*> FindAllWithTag(const std::string& tag);
  // Destroys every node with the tag; returns how many.
  int DestroyAllWithTag(const std::string& tag);

  // Instantiates template `name` (assets/templates/NAME.json) under `parent` as its last
  // child, binding and starting its behaviours; returns its root node.
  Node* Instantiate(const std::string& templateName, Node* parent);

  // The input field that has the keyboard focus, or nullptr.
  ui::InputField* Focused() const { return focused_; }
  void SetFocus(ui::InputField* field) { focused_ = field; }

  // Internal, used by the engine.
  void SetController(Behaviour* c) { controller_ = c; }
  Engine* engine = nullptr;
  bool destroyRequested = false;  // some node called Destroy() this frame

 private:
  std::string name_;
  std::unique_ptr<Node> root_;
  Behaviour* controller_ = nullptr;
  ui::InputField* focused_ = nullptr;
};

}  // namespace engine
