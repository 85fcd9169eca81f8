#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

namespace ovra {

class ServiceContainer;

namespace provider_detail {

class ProviderBase;

// The container's record of one provider: its value (held by the typed subclass), the providers it
// watched while building, the ones that watch it, and the clean-up callbacks of its current build.
// Every change of the value (rebuild, async completion, new state) re-runs the watchers and emits
// changed() for listeners and pages.
class Element : public QObject {
  Q_OBJECT
 public:
  Element(ServiceContainer &container, const ProviderBase &provider, bool fixed);
  ~Element() override;

  void ensureBuilt();
  // Drops the value and rebuilds at once when something watches it; an overridden value is fixed.
  void invalidate();
  // Like invalidate(), but an asynchronous value also forgets its earlier outcome (a change of account).
  void reset() {
    forgetPrevious();
    invalidate();
  }
  // Runs the clean-ups of the current build; used when the container goes.
  void disposeForShutdown();

  bool isBuilt() const { return built_; }
  bool isBuilding() const { return building_; }
  bool isWatched() const { return listeners_ > 0 || !dependents_.empty(); }
  std::uint64_t generation() const { return generation_; }
  const ProviderBase &provider() const { return provider_; }
  ServiceContainer &container() const { return container_; }

  void addListener() { ++listeners_; }
  void removeListener() { --listeners_; }
  void addCleanup(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }
  void linkDependency(Element *dependency);

 signals:
  void changed();

 protected:
  // Builds the value for the current generation; a failure is stored, never thrown out.
  virtual void build() = 0;
  virtual void dropValue() = 0;
  // Asynchronous values keep their earlier outcome while they reload; this drops it.
  virtual void forgetPrevious() {}
  // Re-runs watchers and tells listeners; called by subclasses whenever the value they hold changes.
  void notifyChanged();
  // A fresh build of the same provider without resetting what the subclass keeps across retries.
  void restartBuild();
  void markBuilt() { built_ = true; }

  ServiceContainer &container_;
  const ProviderBase &provider_;

 private:
  void teardownBuild();
  void removeDependent(Element *dependent);

  bool fixed_ = false;
  bool built_ = false;
  bool building_ = false;
  std::uint64_t generation_ = 0;
  int listeners_ = 0;
  std::vector<std::function<void()>> cleanups_;
  std::vector<Element *> dependencies_;
  std::vector<Element *> dependents_;
};

}  // namespace provider_detail
}  // namespace ovra
