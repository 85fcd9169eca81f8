#include "app/core/container/provider_element.h"

#include "app/core/container/provider_base.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace ovra::provider_detail {

Element::Element(ServiceContainer &container, const ProviderBase &provider, bool fixed)
    : container_(container), provider_(provider), fixed_(fixed) {}

Element::~Element() = default;

void Element::ensureBuilt() {
  if (built_) return;
  if (building_) {
    // A provider that reads itself through its own dependencies can never finish building.
    throw std::logic_error(std::string("provider dependency cycle at ") + provider_.debugName());
  }
  building_ = true;
  ++generation_;
  try {
    build();
  } catch (...) {
    building_ = false;
    throw;
  }
  building_ = false;
  built_ = true;
}

void Element::teardownBuild() {
  auto cleanups = std::exchange(cleanups_, {});
  for (auto &cleanup : cleanups) cleanup();
  for (Element *dependency : std::exchange(dependencies_, {})) dependency->removeDependent(this);
}

void Element::invalidate() {
  if (fixed_ || !built_) {
    // Not built yet: there is nothing to drop, and the next read builds it fresh anyway.
    return;
  }
  teardownBuild();
  dropValue();
  built_ = false;
  ++generation_;
  notifyChanged();
}

void Element::restartBuild() {
  teardownBuild();
  built_ = false;
  ensureBuilt();
}

void Element::notifyChanged() {
  // Watchers re-register themselves when they rebuild, so the list is taken before they run.
  const auto dependents = std::exchange(dependents_, {});
  for (Element *dependent : dependents) dependent->invalidate();
  if (!built_ && !building_ && listeners_ > 0) ensureBuilt();
  emit changed();
}

void Element::disposeForShutdown() {
  teardownBuild();
  dependents_.clear();
}

void Element::linkDependency(Element *dependency) {
  if (std::find(dependencies_.begin(), dependencies_.end(), dependency) != dependencies_.end()) return;
  dependencies_.push_back(dependency);
  dependency->dependents_.push_back(this);
}

void Element::removeDependent(Element *dependent) {
  dependents_.erase(std::remove(dependents_.begin(), dependents_.end(), dependent), dependents_.end());
}

}  // namespace ovra::provider_detail
