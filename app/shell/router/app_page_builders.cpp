#include "app/shell/router/app_page_builders.h"

#include "app/core/container/service_container.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/pages/legal/legal_document_page.h"
#include "app/shell/pages/mine/mine_page.h"
#include "app/shell/pages/settings/settings_page.h"

#include <QPointer>

namespace ovra {

namespace page_builders_detail {

// The pages the shell itself owns; every other route's page comes from its feature.
PageBuilder shellPage(RouteId route, QPointer<ServiceContainer> scope) {
  if (route == RouteId::mine) {
    return [scope](const RouteMatch &, AppRouter &) -> QWidget * { return scope ? new MinePage(*scope) : nullptr; };
  }
  if (route == RouteId::settings) {
    return [scope](const RouteMatch &, AppRouter &) -> QWidget * { return scope ? new SettingsPage(*scope) : nullptr; };
  }
  if (const auto kind = legalDocumentOf(route)) {
    const LegalDocumentKind document = *kind;
    return [document](const RouteMatch &, AppRouter &) -> QWidget * {
      return new LegalDocumentPage(LegalDocument::of(document));
    };
  }
  return {};
}

}  // namespace page_builders_detail

std::function<PageBuilder(RouteId)> appPageBuilders(ServiceContainer &container) {
  QPointer<ServiceContainer> scope(&container);
  return [scope](RouteId route) -> PageBuilder {
    if (PageBuilder own = page_builders_detail::shellPage(route, scope)) return own;
    // Read at each build, so a page builder a feature adds later is used from its next page on.
    const auto &builder = featureHooks().pages[static_cast<std::size_t>(route)];
    if (!builder || !scope) return {};
    return [scope, builder](const RouteMatch &match, AppRouter &router) -> QWidget * {
      if (!scope) return nullptr;
      return builder(match, router, *scope);
    };
  };
}

}  // namespace ovra
