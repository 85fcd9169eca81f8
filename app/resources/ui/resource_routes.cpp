#include "app/resources/ui/resource_routes.h"

#include "app/resources/domain/store/resource.h"
#include "app/shell/router/app_router.h"

#include <QUrl>

namespace ovra {

namespace {

QString encodedSegment(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

}  // namespace

QString resourcePageRoute(const QString &resourceId) {
  return QStringLiteral("/cloud/resource/") + encodedSegment(resourceId);
}

QString vaultResourcePageRoute(const QString &resourceId) {
  return QStringLiteral("/vault/resource/") + encodedSegment(resourceId);
}

QString resourceRouteFor(const Resource &resource) {
  return resource.vaultFlag ? vaultResourcePageRoute(resource.id) : resourcePageRoute(resource.id);
}

void openResourceRoute(AppRouter &router, const QString &location) {
  // No full page above the shell: the user is on one of its tabs, so the page goes on top.
  if (router.fullPageDepth() == 0) {
    router.pushPage(location);
  } else {
    router.go(location);
  }
}

void replaceWithRoute(AppRouter &router, const QString &location) {
  router.pop();
  router.pushPage(location);
}

}  // namespace ovra
