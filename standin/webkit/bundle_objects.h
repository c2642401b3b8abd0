// The content-process objects of the injected bundle's API: the bundle, its
// one page, the page's main frame and script worlds.
#pragma once

#include <string>

#include "standin/webkit/object.h"

namespace vell::standin {

class BundleObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::Bundle;
  BundleObject() : Object(kType, 0) {}
};

class BundlePageObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::BundlePage;
  explicit BundlePageObject(std::uint64_t pageId) : Object(kType, 0), pageId(pageId) {}
  std::uint64_t pageId;
};

class BundleFrameObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::BundleFrame;
  BundleFrameObject() : Object(kType, 0) {}
  std::string url;             // committed; "" before the first commit
  std::string provisionalUrl;  // while a navigation is under way, else ""
};

class BundleScriptWorldObject : public Object {
 public:
  static constexpr ObjectType kType = ObjectType::BundleScriptWorld;
  BundleScriptWorldObject() : Object(kType, 0) {}
};

}  // namespace vell::standin
