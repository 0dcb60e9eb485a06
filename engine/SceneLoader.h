#pragma once
// Builds node trees from scene and template files (format in engine/Scene.h). Internal to
// the engine: scenes and templates are activated by Engine and Scene.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Behaviour.h"
#include "engine/Node.h"

namespace engine {

class Resources;
class BehaviourRegistry;

class SceneLoader {
 public:
  SceneLoader(const Resources& res, const BehaviourRegistry& registry)
      : res_(res), registry_(registry) {}

  // Reads and parses a file under the assets folder; SceneLoadError names the file and why.
  nlohmann::json Read(const std::string& relativePath) const;

  // Builds the tree of `doc` (read from `file`). A scene root stretches over the canvas unless
  // its file says otherwise. Names of toggle groups and scroll contents are looked up in the
  // new tree first, then under `outer` (the scene a template goes into).
  std::unique_ptr<Node> Build(const nlohmann::json& doc, const std::string& file, bool sceneRoot,
                              Node* outer = nullptr) const;

  // A template's file, parsed once and kept until ForgetTemplates() (lists instantiate the
  // same template hundreds of times).
  const nlohmann::json& Template(const std::string& name) const;
  void ForgetTemplates() { templates_.clear(); }

  // Every behaviour of a subtree, in hierarchy order.
  static std::vector<Behaviour*> BehavioursOf(Node& root);

 private:
  struct Links;
  std::unique_ptr<Node> BuildNode(const nlohmann::json& j, const std::string& file, Links& links,
                                  int depth, std::string path) const;
  void Apply(Node& n, const nlohmann::json& j, const std::string& file, Links& links, int depth,
             const std::string& path) const;
  const Resources& res_;
  const BehaviourRegistry& registry_;
  mutable std::map<std::string, nlohmann::json> templates_;
};

}  // namespace engine
