#pragma once
// A node of a scene tree: name, tag, active flag, rect transform, components, children.
// A parent owns its children; a node owns its components.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Node;
class Scene;
class Behaviour;

// Something attached to a node: a widget (ui/), a sound source, or a behaviour with a
// lifecycle (engine/Behaviour.h). At most one component of each concrete type per node.
class Component {
 public:
  virtual ~Component() = default;
  Node& node() const { return *node_; }
  // The component as a behaviour, or nullptr (cheaper than a dynamic_cast in the frame loop).
  virtual Behaviour* AsBehaviour() { return nullptr; }
  // A copy for a new node, as the scene files' prepared trees are copied; nullptr for kinds
  // that are made anew instead.
  virtual std::unique_ptr<Component> Clone() const { return nullptr; }

 protected:
  friend class Node;
  // Called when the node's active-in-hierarchy state changes (after the change).
  virtual void OnActiveChanged(bool /*activeInHierarchy*/) {}
  // Called when the node's rect or scale changes, so cached layout can be dropped.
  virtual void OnRectChanged() {}

 private:
  Node* node_ = nullptr;
};

class Node {
 public:
  explicit Node(std::string name = "Node");
  ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  std::string name;
  std::string tag;

  // --- active state -------------------------------------------------------------------
  bool ActiveSelf() const { return active_; }
  // Active and every ancestor active ("shown").
  bool ActiveInHierarchy() const;
  void SetActive(bool active);

  // --- rect transform (units of the 1080 x 1920 design canvas, y up) ------------------
  // Anchors and pivot are fractions of the parent's rect. The anchored position places the
  // pivot relative to the anchor reference point; the size delta adds to the anchors' span.
  Vec2 AnchorMin() const { return anchorMin_; }
  Vec2 AnchorMax() const { return anchorMax_; }
  Vec2 Pivot() const { return pivot_; }
  Vec2 AnchoredPosition() const { return anchoredPosition_; }
  Vec2 SizeDelta() const { return sizeDelta_; }
  Vec3 LocalScale() const { return localScale_; }
  float RotationZ() const { return rotationZ_; }  // degrees, counter-clockwise
  void SetAnchors(Vec2 min, Vec2 max);
  void SetPivot(Vec2 pivot);
  void SetAnchoredPosition(Vec2 p);
  void SetSizeDelta(Vec2 s);
  void SetLocalScale(Vec3 s);
  void SetRotationZ(float degrees);

  // The rect's size given the parent's current size.
  Vec2 Size() const;
  // Sets width or height keeping the anchors (the size delta absorbs the difference).
  void SetWidth(float w);
  void SetHeight(float h);
  // The pivot's position relative to the parent's pivot (z is kept as given).
  Vec3 LocalPosition() const;
  void SetLocalPosition(Vec3 p);
  // The node's own rect in its local space (pivot at the origin).
  Rect LocalRect() const;
  // Local-to-canvas transform and the rect's bounding box on the canvas.
  Affine WorldTransform() const;
  Rect WorldRect() const;
  // Whether a canvas point lies on the rect as it is drawn (turned and scaled with its
  // ancestors), and where it falls in the node's local space.
  bool ContainsWorldPoint(Vec2 canvasPoint) const;
  bool ToLocal(Vec2 canvasPoint, Vec2& local) const;
  // The centre of the drawn rect on the canvas.
  Vec2 WorldCentre() const;

  // --- hierarchy ----------------------------------------------------------------------
  Node* Parent() const { return parent_; }
  const std::vector<std::unique_ptr<Node>>& Children() const { return children_; }
  Node* AddChild(std::unique_ptr<Node> child);          // appended last
  // Takes a direct child out of the tree (ownership passes to the caller); nullptr if absent.
  std::unique_ptr<Node> DetachChild(Node* child);
  // Moves this node under `newParent` (last child), keeping its rect fields as they are.
  void SetParent(Node* newParent);
  int SiblingIndex() const;
  // A direct child by name, or a path "a/b/c" of child names; nullptr when absent.
  Node* Find(std::string_view path) const;
  // First node named `name` in depth-first pre-order, this node included.
  Node* FindDescendant(std::string_view name) const;
  // Every node of the subtree in depth-first pre-order (hierarchy order), this node first.
  void Walk(const std::function<void(Node&)>& visit);
  Node* Root();
  // The scene this node's tree belongs to (set on the scene's root), or nullptr.
  Scene* GetScene();

  // Marks the node for destruction at the end of the frame (it is deactivated at once and
  // no longer found by tag or name lookups).
  void Destroy();
  bool IsDestroyed() const { return destroyed_; }

  // --- components ---------------------------------------------------------------------
  template <class T, class... Args>
  T* Add(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }
  template <class T>
  T* Get() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }
  // Attaches a component made elsewhere (a behaviour from the registry, say).
  Component* AddComponent(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    AttachComponent(std::move(c));
    return raw;
  }

  // The `index`-th component of type T in hierarchy order over this node and its
  // descendants ("the first text label inside", "the second image of the button's own and
  // child images"); nullptr when there are fewer.
  template <class T>
  T* GetInHierarchy(int index = 0) {
    int seen = 0;
    return FindInHierarchy<T>(*this, index, seen);
  }
  template <class T>
  std::vector<T*> GetAllInHierarchy() {
    std::vector<T*> out;
    Walk([&](Node& n) {
      if (auto* t = n.Get<T>()) out.push_back(t);
    });
    return out;
  }

  // This node alone, for a copy of its tree: name, tag, active flag and rect, without
  // children or components (room for as many as this node has is kept).
  std::unique_ptr<Node> CopyAlone() const;
  // Adds a child to a copy being made by CopyAlone that is in no scene yet, without telling
  // anyone: the copy's components hear of their rects and state when the whole copy is added
  // to a node with AddChild.
  void AppendToCopy(std::unique_ptr<Node> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
  }

  // Internal: used by the scene to link its root.
  void SetSceneRoot(Scene* scene) { scene_ = scene; }
  void NotifyRectChanged();

 private:
  void AttachComponent(std::unique_ptr<Component> c);
  void NotifyActive(bool parentActive);
  // Walk's order without its copies: the lookup changes nothing, so it may stop early.
  template <class T>
  static T* FindInHierarchy(Node& n, int index, int& seen) {
    if (auto* t = n.Get<T>()) {
      if (seen == index) return t;
      ++seen;
    }
    for (auto& c : n.children_)
      if (!c->destroyed_)
        if (T* found = FindInHierarchy<T>(*c, index, seen)) return found;
    return nullptr;
  }
  // Walk with one list for the children still to visit of every level: a level's children
  // are listed after its visit, and the list is cut back when they are done.
  void WalkWith(const std::function<void(Node&)>& visit, std::vector<Node*>& pending);
  // The parent's rect in its local space (the canvas, centred on the origin, for a root).
  Rect ParentRect() const;
  Vec2 AnchorReference() const;

  bool active_ = true;
  bool destroyed_ = false;
  Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f};
  Vec2 anchoredPosition_{}, sizeDelta_{100, 100};
  Vec3 localScale_{1, 1, 1};
  float rotationZ_ = 0;
  float localZ_ = 0;
  Node* parent_ = nullptr;
  Scene* scene_ = nullptr;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
