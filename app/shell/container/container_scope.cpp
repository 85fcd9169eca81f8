/*
 * Attaches a container to a widget as a child object, which lookups find by climbing the parent
 * chain.
 */
#include "app/shell/container/container_scope.h"

#include "app/core/container/service_container.h"

#include <QWidget>

namespace ovra {

ContainerScope::ContainerScope(ServiceContainer &container, QWidget *root) : QObject(root), container_(&container) {
  setObjectName(QStringLiteral("container_scope"));
}

ServiceContainer *ContainerScope::of(const QWidget *widget) {
  for (const QWidget *at = widget; at; at = at->parentWidget()) {
    // Direct children only, so a scope deeper in the tree never answers for a widget above it.
    if (auto *scope = at->findChild<ContainerScope *>(QString(), Qt::FindDirectChildrenOnly)) return scope->container_;
  }
  return nullptr;
}

}  // namespace ovra
