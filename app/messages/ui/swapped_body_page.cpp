/*
 * Keeps one body under the app bar: a subclass builds a widget in redraw and passes it to setBody,
 * which takes ownership and notes the brightness it was drawn in, so that showEvent can tell when
 * to draw again.
 */
#include "app/messages/ui/swapped_body_page.h"

#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/theme.h"

#include <QVBoxLayout>

namespace ovra {

SwappedBodyPage::SwappedBodyPage(const QString &title, QWidget *parent) : QWidget(parent) {
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  bar_ = new AppBar(title, this);
  layout->addWidget(bar_);
  bodyLayout_ = new QVBoxLayout;
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(bodyLayout_, 1);
}

void SwappedBodyPage::setBody(QWidget *next) {
  drawnDark_ = themeOf(this).isDark();
  next->setParent(this);
  if (body_) {
    // The layout hands back the old body's item: it is ours to delete.
    delete bodyLayout_->replaceWidget(body_, next);
    // deleteLater waits for the event loop, so the old body is hidden first.
    body_->hide();
    body_->deleteLater();
  } else {
    bodyLayout_->addWidget(next, 1);
  }
  body_ = next;
  body_->show();
}

void SwappedBodyPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (themeOf(this).isDark() != drawnDark_) redraw();
}

}  // namespace ovra
