#pragma once

#include <QString>

class QWidget;

namespace ovra {

class ServiceContainer;

// The page account-dependent tabs show while nobody is signed in, until the account feature gives its
// own: the title in the app bar with the shell's menu button, over the shared empty state whose
// "登录 / 注册" opens the sign-in page.
QWidget* buildSignedOutStandIn(ServiceContainer& container, const QString& title);

// The settings page's body until the download settings are part of the app.
QWidget* buildDownloadSettingsStandIn(ServiceContainer& container);

} // namespace ovra
