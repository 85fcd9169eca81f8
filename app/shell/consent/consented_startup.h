#pragma once

#include "app/core/container/providers.h"
#include "app/shell/consent/legal_consent_store.h"

#include <QCoroTask>

#include <memory>

class QWidget;

namespace ovra {

extern const ValueProvider<std::shared_ptr<LegalConsentStore>> legalConsentStoreProvider;

// What the login page reads when it opens to tick its consent box: whether the current consent is
// stored. Never raises; any failure gives false. The page checks that it is still shown afterwards.
QCoro::Task<bool> loadLegalConsent(ServiceContainer &container);

// The start-up checks and the consent itself: the bootstrap's consent step (an older version is upgraded
// while a login session exists).
QCoro::Task<bool> ensureConsentForBootstrap(ServiceContainer &container);

// The services that start only after consent. Core services have a start-up helper of the same name; the
// shell's lives in its own namespace.
namespace shell {

class Startup {
 public:
  // At most once per container: the error reporter's hooks, the upload timer, "app_start" and
  // "app_open", then the follow-ups (server sync and update prompt, peer settings, rewarded ads, user data,
  // launch report), none of them awaited.
  static void startConsentedServices(ServiceContainer &container);
  // Awaited by the login page when a valid form is sent with the consent box ticked, before the request:
  // records the consent when it is not current and starts the consented services of the page's
  // container. Never raises; the login goes on whatever happens here.
  static QCoro::Task<void> afterLoginConsent(QWidget *page);
  // The server sync, then the update prompt and the subtitle refunds whatever its result; the rights
  // values are rebuilt when its entitlement step succeeded.
  static QCoro::Task<void> syncAndPromptUpdate(ServiceContainer &container);
  static void invalidateRightsProviders(ServiceContainer &container);
};

}  // namespace shell

}  // namespace ovra
