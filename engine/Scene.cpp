/*
 * Gives a running scene its lookups and bulk operations over the node tree it owns, and makes
 * behaviours from registered type names. The searches hand out plain pointers into that tree,
 * which keeps ownership. Making nodes from templates is passed on to the engine, so the engine
 * pointer must be set first.
 */
#include "engine/Scene.h"

#include "engine/Engine.h"
#include "ui/Widgets.h"

namespace engine {

std::unique_ptr<Behaviour> BehaviourRegistry::Create(const std::string& typeName) const {
  auto it = factories_.find(typeName);
  if (it == factories_.end()) throw SceneLoadError("unknown behaviour type \"" + typeName + "\"");
  return it->second();
}

Scene::Scene(std::string name, std::unique_ptr<Node> root)
    : name_(std::move(name)), root_(std::move(root)) {
  if (!root_) root_ = std::make_unique<Node>("Canvas");
  root_->SetSceneRoot(this);
}

Scene::~Scene() {
  // Cleared first, so that nothing running while the tree is torn down can read a focus on a
  // deleted field.
  focused_ = nullptr;
  root_.reset();
}

Node* Scene::FindByName(const std::string& name) { return root_->FindDescendant(name); }

// The first match of each part is final: for "a/b" only the first node named a is searched, though
// b may lie at any depth below it. Empty parts are skipped, so "/a//b" equals "a/b", and an empty
// path gives nullptr.
Node* Scene::FindByPath(const std::string& path) {
  Node* cur = nullptr;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    std::string part = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? path.size() + 1 : slash + 1;
    if (part.empty()) continue;
    if (!cur) {
      cur = root_->FindDescendant(part);
    } else {
      Node* next = nullptr;
      for (auto& c : cur->Children())
        if ((next = c->FindDescendant(part))) break;
      cur = next;
    }
    if (!cur) return nullptr;
  }
  return cur;
}

std::vector<Node*> Scene::FindAllWithTag(const std::string& tag) {
  std::vector<Node*> out;
  root_->Walk([&](Node& n) {
    if (!n.IsDestroyed() && n.tag == tag) out.push_back(&n);
  });
  return out;
}

int Scene::DestroyAllWithTag(const std::string& tag) {
  auto nodes = FindAllWithTag(tag);
  for (auto* n : nodes) n->Destroy();
  return static_cast<int>(nodes.size());
}

Node* Scene::Instantiate(const std::string& templateName, Node* parent) {
  if (!engine) throw SceneLoadError("template " + templateName + ": the scene has no engine");
  return engine->Instantiate(*this, templateName, parent ? parent : root_.get());
}

}  // namespace engine
