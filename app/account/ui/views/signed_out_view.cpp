/*
 * Builds the invitation a signed-out user sees and the page that wraps it. The view is a scroll
 * area around one centred column whose button hands over to openLoginPage(); the page stacks an
 * app bar above that view. Both are assembled entirely in their constructors and keep no member
 * pointers, so the child widgets live and die through Qt's parent ownership.
 */
#include "app/account/ui/views/signed_out_view.h"

#include "app/shell/home/home_shell_scope.h"
#include "app/shell/ui/kit.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ovra {

SignedOutView::SignedOutView(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("signed_out_view"));
  const TextTheme &text = appTheme().text;
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  outer->addWidget(scroll);

  auto *content = new QWidget(scroll);
  content->setAttribute(Qt::WA_TranslucentBackground);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(32, 32, 32, 32);
  column->setSpacing(12);
  // This stretch and the one after the button share the spare height, which centres the group
  // vertically. When the content is taller than the viewport they shrink to nothing and the view
  // scrolls instead.
  column->addStretch(1);
  column->addWidget(new AppIcon(AppIconRef::line("circle-user"), 48, std::nullopt, content), 0, Qt::AlignHCenter);

  QLabel *title = makeThemedLabel(
      QStringLiteral("登录后使用"), text.titleMedium.withSize(20).withWeight(700),
      [](const AppTheme &t) { return t.colors.onSurface; }, content);
  title->setObjectName(QStringLiteral("signed_out_title"));
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);

  QLabel *explanation = makeThemedLabel(
      QStringLiteral("登录后可同步云盘资源、管理传输任务，并使用会员与晶石权益；下载与播放始终在本机完成。"),
      text.bodyMedium, [](const AppTheme &t) { return t.colors.onSurfaceVariant; }, content);
  explanation->setAlignment(Qt::AlignHCenter);
  explanation->setWordWrap(true);
  // The cap works together with the word wrap: on a wide window the text breaks into short lines
  // instead of running across the page.
  explanation->setMaximumWidth(420);
  column->addWidget(explanation, 0, Qt::AlignHCenter);
  column->addSpacing(8);

  QPushButton *login = makeThemedButton(QStringLiteral("登录 / 注册"), ButtonVariant::filled, content);
  login->setObjectName(QStringLiteral("signed_out_login_button"));
  login->setMinimumSize(180, 48);
  connect(login, &QPushButton::clicked, this, [this] { openLoginPage(this); });
  column->addWidget(login, 0, Qt::AlignHCenter);
  column->addStretch(1);
  scroll->setWidget(content);
}

SignedOutPage::SignedOutPage(const QString &title, QWidget *leading, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("signed_out_page"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new AppBar(title, this);
  bar->setLeading(leading ? leading : HomeShellScope::menuButtonOf(this));
  column->addWidget(bar);
  // The stretch factor gives the view all the height the bar leaves.
  column->addWidget(new SignedOutView(this), 1);
}

}  // namespace ovra
