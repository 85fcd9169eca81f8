#pragma once

#include "app/account/domain/auth/auth_service.h"
#include "app/core/clock.h"

#include <QCoroTask>

#include <functional>
#include <memory>

class QWidget;

namespace ovra {

// What an account page needs from the app around it. The page builders fill it from the page's service
// container and router; tests fill it with their own parts. The auth service is read at each use.
struct AccountPageServices {
  std::function<std::shared_ptr<AuthService>()> auth;
  TimerSource *timers = &TimerSource::system();
  // Closes the page (it returns to whatever was below it).
  std::function<void()> close;
  // Shows a route's page over this one.
  std::function<void(const QString &location)> push;
};

// What the login page needs beyond that: the consent it collects and what follows a sign-in.
struct LoginPageServices : AccountPageServices {
  // Whether the current consent is stored (any failure: false).
  std::function<QCoro::Task<bool>()> loadConsent;
  // Records the consent when needed and starts the consented services for the page's container.
  std::function<QCoro::Task<void>(QWidget *page)> afterLoginConsent;
  // The follow-ups of a successful login (false) or registration (true) for the page's container. They
  // run whether or not the page is still shown: the account has changed either way.
  std::function<void(bool registered)> afterSignIn;
};

// The e-mail code field's request through the page's auth service (a failure when there is none). The
// service is held by the request, so a page closed meanwhile frees nothing it uses.
QCoro::Task<Result<EmailCodeRequest>> requestEmailCodeThrough(std::shared_ptr<AuthService> auth, QString email,
                                                              QString purpose);
// The failure shown when a page finds no auth service (the app is shutting down).
AppErrorPtr authUnavailableError();

}  // namespace ovra
