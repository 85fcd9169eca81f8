// The sign-out control as the mine page ends with it, and its confirmation, in both themes.

#include <QLabel>
#include <QVBoxLayout>

#include "app/account/ui/views/sign_out_button.h"
#include "app/shell/container/app_providers.h"
#include "app/shell/container/feature_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/ui/theme.h"
#include "tools/gallery/gallery_registry.h"

namespace ovra::gallery {

namespace rights_sheets {

QWidget *pageFrame(Brightness brightness) {
  auto *frame = new QWidget;
  setThemeBrightness(frame, brightness);
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, themeOf(frame).pageBackground);
  frame->setPalette(palette);
  return frame;
}

QWidget *signOutButton(Brightness brightness) {
  featureHooks() = FeatureHooks();
  featureHooks().watchCurrentUser = [](ServiceContainer &, std::function<void(const CurrentUserState &)> callback) {
    callback(CurrentUserState{UserPresence::signedIn, ShellUser{"u1", QStringLiteral("小林同学"), ""}});
    return WatchHandle();
  };
  static std::vector<std::shared_ptr<ServiceContainer>> kept;  // they live as long as the gallery
  kept.push_back(createServiceContainer({}));
  QWidget *frame = pageFrame(brightness);
  auto *column = new QVBoxLayout(frame);
  column->setContentsMargins(16, 24, 16, 24);
  column->addStretch(1);
  column->addWidget(new SignOutButton(*kept.back(), frame));
  return frame;
}

// The question as the app asks it: over the page it came from, which the backdrop dims.
QWidget *confirmation(Brightness brightness) {
  QWidget *frame = signOutButton(brightness);
  auto *backdrop = new ModalBackdrop(frame);
  auto *column = new QVBoxLayout(backdrop);
  auto *dialog = new SignOutConfirmDialog(brightness, backdrop);
  dialog->setWindowFlags(Qt::Widget);
  column->addStretch(1);
  column->addWidget(dialog, 0, Qt::AlignCenter);
  column->addStretch(1);
  return frame;
}

OVRA_GALLERY_PAGE("sign_out_button", [] { return signOutButton(Brightness::light); });
OVRA_GALLERY_PAGE("sign_out_button_dark", [] { return signOutButton(Brightness::dark); });
OVRA_GALLERY_PAGE("sign_out_confirm", [] { return confirmation(Brightness::light); });
OVRA_GALLERY_PAGE("sign_out_confirm_dark", [] { return confirmation(Brightness::dark); });

}  // namespace rights_sheets

}  // namespace ovra::gallery
