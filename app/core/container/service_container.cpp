#include "app/core/container/service_container.h"

#include <algorithm>

namespace ovra {

ServiceContainer::ServiceContainer(Options options)
    : retryPolicy_(std::move(options.retryPolicy)), timers_(options.timers ? options.timers : &TimerSource::system()) {
  for (auto &entry : options.overrides) overrides_.emplace(entry.provider, std::move(entry));
}

ServiceContainer::~ServiceContainer() {
  // Clean-ups first, while every element still exists: a clean-up may end a subscription that
  // another element feeds.
  shuttingDown_ = true;
  retryTimers_.clear();
  for (auto &[provider, element] : elements_) element->disposeForShutdown();
  // One element at a time, with the map whole in between: an element's destructor may still read
  // others (the router's pages read their providers while their widgets hide).
  while (!elements_.empty()) {
    auto node = elements_.extract(elements_.begin());
    node.mapped().reset();
  }
}

provider_detail::Element &ServiceContainer::elementFor(const provider_detail::ProviderBase &provider) {
  if (const auto found = elements_.find(&provider); found != elements_.end()) return *found->second;
  // Nothing is built while the container goes away; the reader sees a failure it already handles.
  if (shuttingDown_) throw std::logic_error("service container went away");
  std::unique_ptr<provider_detail::Element> element;
  if (const auto custom = overrides_.find(&provider); custom != overrides_.end()) {
    element = custom->second.makeElement(*this);
  } else {
    element = provider.createElement(*this);
  }
  auto &stored = *element;
  elements_.emplace(&provider, std::move(element));
  return stored;
}

bool ServiceContainer::isOverridden(const provider_detail::ProviderBase &provider) const {
  return overrides_.count(&provider) > 0;
}

void ServiceContainer::invalidate(const provider_detail::ProviderBase &provider) {
  if (const auto found = elements_.find(&provider); found != elements_.end()) found->second->invalidate();
}

void ServiceContainer::reset(const provider_detail::ProviderBase &provider) {
  if (const auto found = elements_.find(&provider); found != elements_.end()) found->second->reset();
}

std::optional<std::chrono::milliseconds> ServiceContainer::retryDelay(int retryCount, std::exception_ptr error) const {
  if (!retryPolicy_) return std::nullopt;
  return retryPolicy_(retryCount, std::move(error));
}

void ServiceContainer::schedule(std::chrono::milliseconds delay, std::function<void()> callback) {
  if (shuttingDown_) return;
  // A timer is cancelled when its handle goes, so the handles are kept until they have fired.
  retryTimers_.erase(std::remove_if(retryTimers_.begin(), retryTimers_.end(),
                                    [](const std::unique_ptr<Timer> &timer) { return !timer->isActive(); }),
                     retryTimers_.end());
  retryTimers_.push_back(timers_->singleShot(delay, std::move(callback)));
}

}  // namespace ovra
