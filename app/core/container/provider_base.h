#pragma once

#include <memory>

namespace ovra {

class ServiceContainer;

namespace provider_detail {

class Element;

// A provider is a typed key: the container finds its record by the provider object's address, so a
// provider is declared once (as a namespace-scope constant) and passed around by reference.
class ProviderBase {
 public:
  explicit ProviderBase(const char *debugName) : debugName_(debugName) {}
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase &) = delete;
  ProviderBase &operator=(const ProviderBase &) = delete;

  const char *debugName() const { return debugName_; }
  virtual std::unique_ptr<Element> createElement(ServiceContainer &container) const = 0;

 private:
  const char *debugName_;
};

}  // namespace provider_detail
}  // namespace ovra
