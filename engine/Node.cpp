/*
 * Keeps a tree of nodes in which parents own their children, and derives shown state and geometry
 * from it on demand. Sizes and transforms are not cached: each query climbs through the parents,
 * so a change above is seen at once. Setters store a value and then notify components downwards.
 * Destroying only marks and hides a node, and lookups skip marked ones while they are still in the
 * tree.
 */
#include "engine/Node.h"

#include "engine/Scene.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
constexpr float kCanvasWidth = 1080, kCanvasHeight = 1920;
constexpr float kPi = 3.14159265358979323846f;
}  // namespace

Node::Node(std::string n) : name(std::move(n)) {}

// Children go before the node's own components, so a child's toggle leaves its group while
// the group still exists.
Node::~Node() {
  children_.clear();
  components_.clear();
}

bool Node::ActiveInHierarchy() const {
  for (const Node* n = this; n; n = n->parent_)
    if (!n->active_) return false;
  return true;
}

void Node::SetActive(bool active) {
  if (active == active_) return;
  // The shown state is compared before and after, so flipping the flag under a hidden parent
  // notifies nobody.
  bool was = ActiveInHierarchy();
  active_ = active;
  bool now = ActiveInHierarchy();
  if (was != now) NotifyActive(now);
}

// Tells this node's components and the children that follow it (those active themselves)
// that their shown state changed. Copies first: handlers may add components or children.
void Node::NotifyActive(bool shown) {
  std::vector<Component*> comps;
  for (auto& c : components_) comps.push_back(c.get());
  for (auto* c : comps) c->OnActiveChanged(shown);
  std::vector<Node*> kids;
  for (auto& c : children_) kids.push_back(c.get());
  // The parent is checked again because a handler may have moved the child elsewhere. The copies
  // are raw pointers, so handlers must not free these nodes or components; Destroy only marks
  // them.
  for (auto* k : kids)
    if (k->active_ && k->parent_ == this) k->NotifyActive(shown);
}

// --- rect transform ---------------------------------------------------------------------

Rect Node::ParentRect() const {
  // A root is laid out against the canvas, centred on the origin: x runs from -540 to 540.
  if (!parent_) return {-kCanvasWidth / 2, -kCanvasHeight / 2, kCanvasWidth, kCanvasHeight};
  return parent_->LocalRect();
}

Vec2 Node::Size() const {
  Rect p = ParentRect();
  // Anchors 0 to 1 in a parent 1080 wide with a size delta of -40 give 1040. Equal anchors leave
  // the size delta alone as the size.
  return {(anchorMax_.x - anchorMin_.x) * p.w + sizeDelta_.x,
          (anchorMax_.y - anchorMin_.y) * p.h + sizeDelta_.y};
}

// The point in the parent's space from which the anchored position is measured: the pivot's
// fraction of the way between the two anchors.
Vec2 Node::AnchorReference() const {
  Rect p = ParentRect();
  float minX = p.x + anchorMin_.x * p.w, maxX = p.x + anchorMax_.x * p.w;
  float minY = p.y + anchorMin_.y * p.h, maxY = p.y + anchorMax_.y * p.h;
  return {minX + (maxX - minX) * pivot_.x, minY + (maxY - minY) * pivot_.y};
}

void Node::SetAnchors(Vec2 min, Vec2 max) {
  anchorMin_ = min;
  anchorMax_ = max;
  NotifyRectChanged();
}
void Node::SetPivot(Vec2 pivot) {
  pivot_ = pivot;
  NotifyRectChanged();
}
void Node::SetAnchoredPosition(Vec2 p) {
  anchoredPosition_ = p;
  NotifyRectChanged();
}
void Node::SetSizeDelta(Vec2 s) {
  sizeDelta_ = s;
  NotifyRectChanged();
}
void Node::SetLocalScale(Vec3 s) {
  localScale_ = s;
  NotifyRectChanged();
}
void Node::SetRotationZ(float degrees) {
  rotationZ_ = degrees;
  NotifyRectChanged();
}

void Node::SetWidth(float w) {
  Rect p = ParentRect();
  // Solves Size() for the size delta: a width of 300 stretched across 1080 stores -780. The width
  // still follows later changes of the parent.
  sizeDelta_.x = w - (anchorMax_.x - anchorMin_.x) * p.w;
  NotifyRectChanged();
}
void Node::SetHeight(float h) {
  Rect p = ParentRect();
  sizeDelta_.y = h - (anchorMax_.y - anchorMin_.y) * p.h;
  NotifyRectChanged();
}

Vec3 Node::LocalPosition() const {
  Vec2 ref = AnchorReference();
  return {ref.x + anchoredPosition_.x, ref.y + anchoredPosition_.y, localZ_};
}

void Node::SetLocalPosition(Vec3 p) {
  Vec2 ref = AnchorReference();
  // Only the offset from the anchor reference is kept, so later changes of anchors, pivot or
  // parent size move the node.
  anchoredPosition_ = {p.x - ref.x, p.y - ref.y};
  localZ_ = p.z;
  NotifyRectChanged();
}

Rect Node::LocalRect() const {
  Vec2 s = Size();
  // The pivot is the local origin: width 200 with pivot 0.5 spans -100 to 100.
  return {-pivot_.x * s.x, -pivot_.y * s.y, s.x, s.y};
}

Affine Node::WorldTransform() const {
  Vec3 pos = LocalPosition();
  float rad = rotationZ_ * kPi / 180.0f;
  float cs = std::cos(rad), sn = std::sin(rad);
  // Scales first, then turns counter-clockwise, then moves. The z values play no part.
  Affine local{cs * localScale_.x, sn * localScale_.x, -sn * localScale_.y, cs * localScale_.y,
               pos.x, pos.y};
  // The parent stands on the left because the right-hand transform is applied first.
  return parent_ ? parent_->WorldTransform() * local : local;
}

Rect Node::WorldRect() const {
  Rect r = LocalRect();
  Affine t = WorldTransform();
  // Bounds all four turned corners, so a square of side 100 turned by 45 degrees reports about 141
  // each way.
  Vec2 corners[4] = {t.Apply({r.x, r.y}), t.Apply({r.x, r.y + r.h}), t.Apply({r.x + r.w, r.y + r.h}),
                     t.Apply({r.x + r.w, r.y})};
  float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
  for (auto& c : corners) {
    minX = std::min(minX, c.x);
    maxX = std::max(maxX, c.x);
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  return {minX, minY, maxX - minX, maxY - minY};
}

bool Node::ToLocal(Vec2 canvasPoint, Vec2& local) const {
  Affine inverse;
  if (!WorldTransform().Invert(inverse)) return false;
  local = inverse.Apply(canvasPoint);
  return true;
}

bool Node::ContainsWorldPoint(Vec2 canvasPoint) const {
  Vec2 local;
  // Testing in local space keeps the hit exact for a turned node, where WorldRect would be too
  // large. A node scaled to 0 contains nothing.
  return ToLocal(canvasPoint, local) && LocalRect().Contains(local);
}

Vec2 Node::WorldCentre() const {
  Rect r = LocalRect();
  return WorldTransform().Apply({r.x + r.w / 2, r.y + r.h / 2});
}

// A change of this rect changes the size of stretched descendants, so everyone below hears.
void Node::NotifyRectChanged() {
  // Unlike NotifyActive, this walks the live lists, so a handler must not add or remove components
  // or children here.
  for (auto& c : components_) c->OnRectChanged();
  for (auto& c : children_) c->NotifyRectChanged();
}

// --- hierarchy --------------------------------------------------------------------------

Node* Node::AddChild(std::unique_ptr<Node> child) {
  if (!child) return nullptr;
  // Without a parent the child counts as shown by its own flag, so joining a hidden parent tells
  // it that it is now hidden.
  bool was = child->ActiveInHierarchy();
  child->parent_ = this;
  Node* raw = child.get();
  children_.push_back(std::move(child));
  bool now = raw->ActiveInHierarchy();
  if (was != now) raw->NotifyActive(now);
  // Stretched sizes now depend on this node's rect, even when the shown state stayed the same.
  raw->NotifyRectChanged();
  return raw;
}

std::unique_ptr<Node> Node::DetachChild(Node* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const std::unique_ptr<Node>& c) { return c.get() == child; });
  if (it == children_.end()) return nullptr;
  bool was = child->ActiveInHierarchy();
  // Ownership is taken before the erase, which would otherwise delete the child.
  std::unique_ptr<Node> out = std::move(*it);
  children_.erase(it);
  out->parent_ = nullptr;
  // An active child taken from a hidden parent counts as shown while detached, and is told so.
  bool now = out->ActiveInHierarchy();
  if (was != now) out->NotifyActive(now);
  return out;
}

void Node::SetParent(Node* newParent) {
  if (newParent == parent_ && parent_) {
    // Already there: move to the end, as a re-parent would.
    auto self = parent_->DetachChild(this);
    newParent->AddChild(std::move(self));
    return;
  }
  // Climbing from the new parent finds this node if the target is itself or a descendant. It must
  // happen before detaching.
  for (Node* p = newParent; p; p = p->parent_)
    if (p == this) return;  // would make a cycle
  if (!parent_ || !newParent) return;  // a root is owned by its scene, not re-parented here
  auto self = parent_->DetachChild(this);
  newParent->AddChild(std::move(self));
}

int Node::SiblingIndex() const {
  if (!parent_) return 0;
  auto& sibs = parent_->children_;
  // Destroyed siblings still count until they are removed from the list.
  for (std::size_t i = 0; i < sibs.size(); ++i)
    if (sibs[i].get() == this) return static_cast<int>(i);
  return -1;
}

Node* Node::Find(std::string_view path) const {
  const Node* cur = this;
  while (!path.empty()) {
    auto slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    // Empty parts are skipped, so "a//b" equals "a/b"; an empty path ends in null.
    if (part.empty()) continue;
    const Node* next = nullptr;
    // Only the first live match is followed. If two children are named "a" and just the second has
    // "b", "a/b" finds nothing.
    for (auto& c : cur->children_)
      if (!c->destroyed_ && c->name == part) {
        next = c.get();
        break;
      }
    if (!next) return nullptr;
    cur = next;
  }
  return cur == this ? nullptr : const_cast<Node*>(cur);
}

// Searches depth first, starting with this node itself, so a parent wins over a descendant of the
// same name.
Node* Node::FindDescendant(std::string_view n) const {
  if (destroyed_) return nullptr;
  if (name == n) return const_cast<Node*>(this);
  for (auto& c : children_)
    if (Node* f = c->FindDescendant(n)) return f;
  return nullptr;
}

// Destroyed subtrees are skipped (except when the walk starts in one): they are gone for
// every lookup even before the end of the frame removes them.
// The children are those after the visit: it may add or destroy some.
void Node::Walk(const std::function<void(Node&)>& visit) {
  std::vector<Node*> pending;
  WalkWith(visit, pending);
}

void Node::WalkWith(const std::function<void(Node&)>& visit, std::vector<Node*>& pending) {
  visit(*this);
  const std::size_t from = pending.size();
  for (auto& c : children_)
    if (!c->destroyed_) pending.push_back(c.get());
  const std::size_t to = pending.size();
  // All levels share one vector as a stack, each using its own range. Indexing is needed because
  // deeper calls may reallocate it. A visit must not free nodes already collected.
  for (std::size_t i = from; i < to; ++i) pending[i]->WalkWith(visit, pending);
  pending.resize(from);
}

Node* Node::Root() {
  Node* n = this;
  while (n->parent_) n = n->parent_;
  return n;
}

// The scene is read from the root alone, so a detached subtree does not find its former scene.
Scene* Node::GetScene() { return Root()->scene_; }

void Node::Destroy() {
  if (destroyed_) return;
  // Marked before hiding, so handlers run by SetActive no longer find the node and a repeated
  // Destroy returns early.
  destroyed_ = true;
  if (Scene* s = GetScene()) s->destroyRequested = true;
  SetActive(false);
}

// Copies the node's own values without parent, children or components, only reserving room for the
// latter two. Fields are written directly, so nothing is notified.
std::unique_ptr<Node> Node::CopyAlone() const {
  auto n = std::make_unique<Node>(name);
  n->tag = tag;
  n->active_ = active_;
  n->anchorMin_ = anchorMin_;
  n->anchorMax_ = anchorMax_;
  n->pivot_ = pivot_;
  n->anchoredPosition_ = anchoredPosition_;
  n->sizeDelta_ = sizeDelta_;
  n->localScale_ = localScale_;
  n->rotationZ_ = rotationZ_;
  n->localZ_ = localZ_;
  n->children_.reserve(children_.size());
  n->components_.reserve(components_.size());
  return n;
}

void Node::AttachComponent(std::unique_ptr<Component> c) {
  // The back pointer is set before the component joins the list. No active or rect notification is
  // sent, and null is not accepted.
  c->node_ = this;
  components_.push_back(std::move(c));
}

}  // namespace engine
