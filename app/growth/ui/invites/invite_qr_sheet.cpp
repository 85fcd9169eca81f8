/*
 * Shows the invite poster with its share and copy actions in a sheet whose content is built anew
 * for each new column width. The resize handler works out the width and build() replaces the
 * children, while the texts and the busy flag stay in the sheet and carry over. Sharing is a
 * coroutine that marks the sheet busy, waits one turn of the event loop, renders the current
 * poster and hands the bytes to shareInvitePoster. The sheet may be destroyed during a wait, so it
 * is held through a QPointer and tested after each one.
 */
#include "app/growth/ui/invites/invite_qr_sheet.h"

#include "app/growth/ui/invites/invite_poster.h"
#include "app/growth/ui/invites/invite_poster_share.h"
#include "app/shell/entry/error_hooks.h"
#include "app/shell/notice/app_sheet.h"
#include "app/shell/notice/app_toast.h"
#include "app/shell/ui/kit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include "app/core/signal_wait.h"

namespace ovra {

namespace {

constexpr int kSheetPadding = 20;

// Completes on the next turn of the event loop, after the pending paint of this frame.
QCoro::Task<void> nextFrame() {
  // The timer lives in the coroutine frame, so it lasts until its own timeout resumes the wait.
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(0);
  co_await nextSignal(&timer, &QTimer::timeout);
}

}  // namespace

bool inviteActionsStacked(int availableWidth, qreal textScale) {
  // Both limits are exclusive: a width of exactly 300 stays side by side, and a scale of 1.2 gives
  // 16.8 and stays too, while 1.25 gives 17.5 and stacks.
  return availableWidth < 300 || 14.0 * textScale > 17.0;
}

InviteQrSheet::InviteQrSheet(QString code, QString link, QString webHost, std::function<void()> copy,
                             std::function<void()> close, QWidget *parent)
    : QWidget(parent),
      code_(std::move(code)),
      link_(std::move(link)),
      webHost_(std::move(webHost)),
      copy_(std::move(copy)),
      close_(std::move(close)),
      posterFolder_(invitePosterFolder()) {
  setObjectName(QStringLiteral("invite_qr_sheet"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *holder = new QWidget;
  auto *centre = new QHBoxLayout(holder);
  centre->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  column_ = new QWidget;
  // The stretches on both sides keep the fixed-width column centred when the sheet is wider than
  // it.
  centre->addStretch(1);
  centre->addWidget(column_);
  centre->addStretch(1);
  outer->addWidget(makePlainScrollArea(holder));
  // Built once at the full width so that sizeHint() and the accessors have content before the
  // first resize arrives.
  build(kMaxWidth);
}

void InviteQrSheet::resizeEvent(QResizeEvent *) {
  // Held at 1 or more so a sheet narrower than its padding still gives a positive width. A sheet
  // of 320 gives a column of 280; one of 500 leaves 460, which is cut to 360.
  const int available = std::max(1, width() - 2 * kSheetPadding);
  const int columnWidth = std::min(available, kMaxWidth);
  // A resize that changes only the height, or a width already past the maximum, keeps the existing
  // widgets.
  if (columnWidth != builtWidth_) build(columnWidth);
}

void InviteQrSheet::build(int columnWidth) {
  builtWidth_ = columnWidth;
  // The old layout goes first because a widget does not take a second one; deleting a layout
  // leaves its widgets alive, so they are removed next.
  delete column_->layout();
  // Only direct children are listed. A deep search would also return grandchildren, which are
  // destroyed with their parents and would then be deleted twice.
  for (QWidget *child : column_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) delete child;
  column_->setFixedWidth(columnWidth);
  const AppTheme &theme = themeOf(this);
  auto *column = new QVBoxLayout(column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(14);

  auto *header = new QHBoxLayout;
  auto *titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(makeThemedLabel(QStringLiteral("二维码邀请"), theme.text.titleMedium.withSize(20).withWeight(700),
                                    [](const AppTheme &t) { return t.colors.onSurface; }));
  QLabel *subtitle = makeThemedLabel(QStringLiteral("好友扫码下载安装，登录或注册后自动绑定。"), theme.text.bodySmall,
                                     [](const AppTheme &t) { return t.colors.onSurfaceVariant; });
  subtitle->setWordWrap(true);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  auto *closeButton = new AppBarIconButton(AppIconRef::line("x"), QStringLiteral("关闭"), [this] {
    if (close_) close_();
  });
  closeButton->setObjectName(QStringLiteral("invite_qr_close"));
  header->addWidget(closeButton, 0, Qt::AlignTop);
  column->addLayout(header);

  // This widget and the share button last only until the next build, so share() reads both members
  // after its wait, not before.
  poster_ = new InvitePoster(code_, link_, webHost_, columnWidth);
  column->addWidget(poster_, 0, Qt::AlignHCenter);

  stacked_ = inviteActionsStacked(columnWidth, 1.0);
  // The button handlers hold the sheet weakly and do nothing once it is gone.
  QPointer<InviteQrSheet> self(this);
  PillButton::Options shareStyle;
  shareStyle.style = V3PillStyle::solid;
  shareStyle.icon = AppIconRef::line("qr-code");
  shareStyle.expand = true;
  shareStyle.height = 44;
  shareButton_ = new PillButton(
      QStringLiteral("分享二维码"),
      [self] {
        if (self) spawnGuarded(self->share(), QStringLiteral("invite poster"));
      },
      shareStyle);
  shareButton_->setObjectName(QStringLiteral("invite_qr_share_button"));
  PillButton::Options copyStyle = shareStyle;
  copyStyle.style = V3PillStyle::brand;
  copyStyle.icon = AppIconRef::line("link");
  auto *copyButton = new PillButton(
      QStringLiteral("复制邀请链接"),
      [self] {
        if (self && self->copy_) self->copy_();
      },
      copyStyle);
  copyButton->setObjectName(QStringLiteral("invite_qr_copy_button"));
  // The shared base type lets the lines below fill either layout; side by side, the equal stretch
  // factors share out the width evenly.
  QBoxLayout *actions = stacked_ ? static_cast<QBoxLayout *>(new QVBoxLayout) : new QHBoxLayout;
  actions->setSpacing(10);
  actions->addWidget(shareButton_, 1);
  actions->addWidget(copyButton, 1);
  column->addLayout(actions);
  // A resize can rebuild the column while an attempt is running, and the new share button starts
  // out idle, so the current state is applied to it again.
  setBusy(busy_);

  QLabel *note = makeThemedLabel(QStringLiteral("二维码只包含邀请链接，不含你的账号信息。"), theme.text.bodySmall,
                                 [](const AppTheme &t) { return t.colors.onSurfaceVariant; });
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  column->addWidget(note);
  updateGeometry();
}

QSize InviteQrSheet::sizeHint() const {
  // Taken from the column, not from the scroll area around it: a column hint of 360 by 600 gives
  // 400 by 640 with the padding.
  const QSize column = column_ ? column_->sizeHint() : QSize();
  return QSize(column.width() + 2 * kSheetPadding, column.height() + 2 * kSheetPadding);
}

void InviteQrSheet::setBusy(bool busy) {
  busy_ = busy;
  if (!shareButton_) return;
  QPointer<InviteQrSheet> self(this);
  shareButton_->setText(busy ? QStringLiteral("正在生成…") : QStringLiteral("分享二维码"));
  // While busy the button has an empty handler. share() also tests the flag itself, which covers
  // calls that do not come from the button.
  shareButton_->setOnPressed(busy ? std::function<void()>() : std::function<void()>([self] {
    if (self) spawnGuarded(self->share(), QStringLiteral("invite poster"));
  }));
}

QCoro::Task<void> InviteQrSheet::share() {
  // No wait lies between this test and setBusy(true), so two calls on the GUI thread cannot both
  // get past it.
  if (busy_) co_return;
  QPointer<InviteQrSheet> self(this);
  setBusy(true);
  // These copies live in the coroutine frame and do not depend on the sheet surviving the waits.
  const QString code = code_;
  const QString link = link_;
  const QString folder = posterFolder_;
  bool failed = false;
  try {
    // Rendering holds up the GUI thread, so this wait gives the busy label a chance to appear
    // first.
    auto waiting = nextFrame();
    co_await std::move(waiting);
    if (!self) co_return;
    const QByteArray png = renderPosterPng(self->poster_);
    std::optional<QRect> origin;
    // Measured in global coordinates just before sharing. With a hidden button the origin stays
    // empty and the dialog is centred on the window instead.
    if (self->shareButton_ && self->shareButton_->isVisible())
      origin = QRect(self->shareButton_->mapToGlobal(QPoint(0, 0)), self->shareButton_->size());
    auto sharing = shareInvitePoster(png, code, origin, link, self, folder);
    co_await std::move(sharing);
  } catch (...) {
    // A poster without a size, a failed encoding and a failed write all end here, so callers see
    // the toast and no exception.
    failed = true;
  }
  // A sheet closed during the attempt lets it end without a notice or a change.
  if (!self) co_return;
  if (failed)
    showAppToast(QStringLiteral("二维码生成失败，请稍后重试"), self, kDefaultToastDuration, std::nullopt,
                 AppNoticeKind::error);
  // Reached after success and failure alike. As shareInvitePoster completes when its dialog
  // closes, the sheet stays busy for as long as that dialog is open.
  self->setBusy(false);
}

void InviteQrSheet::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme &theme = themeOf(this);
  const qreal r = ThemeMetrics::sheetTopRadius;
  QPainterPath path;
  // The shape reaches one radius below the widget, so its lower corners are clipped away and only
  // the top ones look round.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, r), r, r);
  p.fillPath(path, theme.colors.surface);
}

void showInviteQrSheet(QWidget *context, const QString &code, const QString &link, const QString &webHost,
                       std::function<void()> copy) {
  if (!context || !context->window()) return;
  // The sheet needs a close callback before the overlay that it closes exists. The shared holder
  // is filled in afterwards, and its QPointer turns null with the overlay, so a late call does
  // nothing.
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  auto *sheet = new InviteQrSheet(code, link, webHost, std::move(copy), [holder] {
    if (*holder) (*holder)->close();
  });
  *holder = new AppSheetOverlay(context->window(), sheet);
}

void copyInviteLink(QWidget *context, const QString &link) {
  QGuiApplication::clipboard()->setText(link);
  showAppToast(QStringLiteral("邀请链接已复制，好友下载安装后自动绑定"), context, kDefaultToastDuration, std::nullopt,
               AppNoticeKind::success);
}

}  // namespace ovra
