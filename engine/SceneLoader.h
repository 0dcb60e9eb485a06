#pragma once
// Builds node trees from scene and template files (format in engine/Scene.h). Internal to
// the engine: scenes and templates are activated by Engine and Scene.
//
// A file is read, checked and built once into a prepared tree, which every load of the
// scene or instance of the template copies: nodes and widgets are copied as they are, the
// behaviours are made anew and the toggle groups and scroll contents linked in the copy.
#include <cstdint>
#include <filesystem>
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
  SceneLoader(const Resources& res, const BehaviourRegistry& registry);
  ~SceneLoader();

  struct Prepared;
  // The prepared tree of a scene file ("scenes/Main.json") or template file
  // ("templates/niLesson.json"); SceneLoadError names the file and why. A scene root
  // stretches over the canvas unless its file says otherwise.
  const Prepared& Prepare(const std::string& relativePath, bool sceneRoot);
  // A copy of a prepared tree with its behaviours made. Names of toggle groups and scroll
  // contents are looked up in the copy first, then under `outer` (the scene a template goes
  // into).
  std::unique_ptr<Node> Copy(const Prepared& prepared, Node* outer = nullptr) const;

  // From the next use on, each prepared file is read again if it changed on disk (a new scene
  // sees files as they are now; within one scene a file is looked at once).
  void CheckFilesAgain();

  // Every behaviour of a subtree, in hierarchy order.
  static std::vector<Behaviour*> BehavioursOf(Node& root);

 private:
  struct Links;
  nlohmann::json Read(const std::string& relativePath) const;
  std::unique_ptr<Prepared> Build(const std::string& relativePath, bool sceneRoot, int depth);
  std::unique_ptr<Node> BuildNode(const nlohmann::json& j, const std::string& file, Links& links,
                                  int depth, std::string path);
  void Apply(Node& n, const nlohmann::json& j, const std::string& file, Links& links, int depth,
             const std::string& path);
  const Prepared& PrepareAt(const std::string& relativePath, bool sceneRoot, int depth);
  bool Current(const Prepared& p) const;
  const Resources& res_;
  const BehaviourRegistry& registry_;
  std::map<std::string, std::unique_ptr<Prepared>> prepared_;
};

}  // namespace engine
