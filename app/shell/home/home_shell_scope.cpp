/*
 * Connects tab pages with the shell around them through the widget parent chain. The shell sets
 * the mode on its scope, the scope signals a change, and each attached menu button expands or
 * collapses. Without a scope a button stays collapsed.
 */
#include "app/shell/home/home_shell_scope.h"

#include <QEvent>
#include <QWidget>

namespace ovra {

HomeShellScope::HomeShellScope(QWidget *frame, std::function<void()> openDrawer)
    : QObject(frame), openDrawer_(std::move(openDrawer)) {
  setObjectName(QStringLiteral("home_shell_scope"));
}

void HomeShellScope::setLayoutMode(ShellLayoutMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  emit layoutModeChanged(mode);
}

HomeShellScope *HomeShellScope::of(const QWidget *widget) {
  for (const QWidget *at = widget; at; at = at->parentWidget()) {
    // Only direct children count: a deeper search from a shared ancestor could find the scope of a
    // shell that the widget is not in.
    if (auto *scope = at->findChild<HomeShellScope *>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

std::function<void()> HomeShellScope::drawerCallbackOf(const QWidget *widget) {
  auto *scope = of(widget);
  if (!scope || scope->mode_ != ShellLayoutMode::drawer) return {};
  return scope->openDrawer_;
}

QWidget *HomeShellScope::menuButtonOf(QWidget *page) { return new ShellMenuButton(page); }

ShellMenuButton::ShellMenuButton(QWidget *parent)
    : AppBarIconButton(AppIconRef::line("menu"), QStringLiteral("菜单"), {}, parent) {
  setObjectName(QStringLiteral("shell_menu_button"));
  setOnPressed([this] {
    // Looked up at the press, so it fits the button's present place; the callback is empty outside
    // the drawer layout.
    if (auto open = HomeShellScope::drawerCallbackOf(this)) open();
  });
  follow(ShellLayoutMode::rail);
  attach();
}

bool ShellMenuButton::event(QEvent *event) {
  // Pages are built first and placed into the shell afterwards: look for the scope again on every move.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) attach();
  return AppBarIconButton::event(event);
}

void ShellMenuButton::attach() {
  auto *scope = HomeShellScope::of(parentWidget());
  // Dropping the old connection keeps a button that moved between shells from following both. An
  // unchanged scope keeps its single connection.
  if (scope != scope_) {
    QObject::disconnect(connection_);
    scope_ = scope;
    if (scope) connection_ = connect(scope, &HomeShellScope::layoutModeChanged, this, &ShellMenuButton::follow);
  }
  follow(scope ? scope->layoutMode() : ShellLayoutMode::rail);
}

void ShellMenuButton::follow(ShellLayoutMode mode) {
  offered_ = scope_ && mode == ShellLayoutMode::drawer;
  // Collapsed rather than hidden: a hidden button would miss the show event that tells it where it
  // has been placed.
  setFixedSize(offered_ ? sizeHint() : QSize(0, 0));
  setEnabled(offered_);
}

}  // namespace ovra
