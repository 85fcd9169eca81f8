#include "app/shell/notice/app_sheet.h"

#include "app/shell/entry/error_hooks.h"
#include "app/shell/ui/theme.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include "app/core/signal_wait.h"

#include <algorithm>

namespace ovra {

namespace sheet_detail {

LinkSheetBuilder &linkSheetBuilder() {
  static LinkSheetBuilder builder;
  return builder;
}

QWidget *buildPlainLinkSheet(const QString &link, const std::function<void()> &close) {
  auto *card = new QFrame;
  card->setObjectName(QStringLiteral("link_sheet_placeholder"));
  card->setStyleSheet(
      QStringLiteral(
          "#link_sheet_placeholder { background: %1; border-top-left-radius: %2px; border-top-right-radius: %2px; }")
          .arg(cssColor(appTheme().colors.surface))
          .arg(ThemeMetrics::sheetTopRadius));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(20, 20, 20, 20);
  auto *text = new QLabel(link, card);
  text->setObjectName(QStringLiteral("link_sheet_link"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  column->addWidget(text);
  auto *button = new QPushButton(QStringLiteral("关闭"), card);
  button->setObjectName(QStringLiteral("link_sheet_close"));
  QObject::connect(button, &QPushButton::clicked, card, [close] { close(); });
  column->addWidget(button);
  return card;
}

}  // namespace sheet_detail

ModalBackdrop::ModalBackdrop(QWidget *window) : QWidget(window) {
  setObjectName(QStringLiteral("modal_backdrop"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#modal_backdrop { background: %1; }").arg(cssColor(appTheme().shell.modalBarrier)));
  if (!window) return;
  window->installEventFilter(this);
  setGeometry(window->rect());
  show();
  raise();
}

bool ModalBackdrop::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return QWidget::eventFilter(watched, event);
}

AppSheetOverlay::AppSheetOverlay(QWidget *window, QWidget *content) : QWidget(window), content_(content) {
  setObjectName(QStringLiteral("app_sheet_barrier"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#app_sheet_barrier { background: %1; }").arg(cssColor(appTheme().shell.modalBarrier)));
  content->setParent(this);
  window->installEventFilter(this);
  place();
  show();
  raise();
}

void AppSheetOverlay::close() {
  if (closed_) return;
  closed_ = true;
  hide();
  emit closed();
  // The awaiting caller resumes through a queued call on this object: delete only after it ran.
  QMetaObject::invokeMethod(
      this, [this] { deleteLater(); }, Qt::QueuedConnection);
}

void AppSheetOverlay::mousePressEvent(QMouseEvent *event) {
  if (content_ && content_->geometry().contains(event->position().toPoint())) return;
  close();
}

bool AppSheetOverlay::event(QEvent *event) {
  // The content grows or shrinks after it opened (a parse result replaces the progress view): its
  // geometry change reaches this layout-less overlay as a layout request, so place it again.
  if (event->type() == QEvent::LayoutRequest) place();
  return QWidget::event(event);
}

bool AppSheetOverlay::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void AppSheetOverlay::place() {
  if (!parentWidget()) return;
  setGeometry(parentWidget()->rect());
  if (!content_) return;
  // A content with a fixed height (a sheet that takes a share of the window) keeps it.
  // Never below what its layout needs, or its rows would overlap.
  const int wanted =
      std::max({content_->sizeHint().height(), content_->minimumSizeHint().height(), content_->minimumHeight(),
                content_->hasHeightForWidth() ? content_->heightForWidth(width()) : 0});
  const int height = std::min(wanted, this->height());
  content_->setGeometry(0, this->height() - height, width(), height);
  content_->show();
}

void setLinkSheetBuilder(LinkSheetBuilder builder) { sheet_detail::linkSheetBuilder() = std::move(builder); }

QCoro::Task<void> showAppSheet(QWidget *context, QString link) {
  if (!context || !context->window()) co_return;
  // The close callback may outlive this frame (the content keeps it), so it reaches the overlay only
  // through a shared guarded pointer.
  auto holder = std::make_shared<QPointer<AppSheetOverlay>>();
  const std::function<void()> closeLater = [holder] {
    if (*holder) (*holder)->close();
  };
  const auto &builder = sheet_detail::linkSheetBuilder();
  QWidget *content = buildViewGuarded([&]() -> QWidget * {
    return builder ? builder(link, closeLater) : sheet_detail::buildPlainLinkSheet(link, closeLater);
  });
  auto *overlay = new AppSheetOverlay(context->window(), content);
  *holder = overlay;
  co_await nextSignal(overlay, &AppSheetOverlay::closed);
}

}  // namespace ovra
