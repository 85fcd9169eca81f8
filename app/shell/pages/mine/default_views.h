#pragma once

#include <QString>

class QWidget;

namespace ovra {

class ServiceContainer;

// The shell's own views behind two hooks of the feature table, used where no feature fills them (the
// shell alone in tests and the gallery).

// The page account-dependent tabs show while nobody is signed in when the account feature gives none:
// the title in the app bar with the shell's menu button, over the shared empty state whose "登录 / 注册"
// opens the sign-in page.
QWidget *buildDefaultSignedOutPage(ServiceContainer &container, const QString &title);

// The settings page's download section when the downloads feature gives none: an empty state.
QWidget *buildDefaultDownloadSettings(ServiceContainer &container);

}  // namespace ovra
