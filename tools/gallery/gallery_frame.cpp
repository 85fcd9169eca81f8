/*
 * Builds the frame that sheets are put in: a themed background, a heading and a column of titled
 * sections. Each section adds its header and a holder widget to the column and hands back the
 * holder's layout, which the caller fills. The holders are children of the frame, so deleting the
 * frame frees the whole sheet.
 */
#include "tools/gallery/gallery_frame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/kit_support.h"
#include "tools/gallery/flow_layout.h"

namespace ovra::gallery {

GalleryFrame::GalleryFrame(const QString &title, Brightness brightness) {
  // Set before the theme is read below; otherwise the background and heading would get the colours
  // of the previous brightness.
  setThemeBrightness(this, brightness);
  const AppTheme &theme = themeOf(this);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, theme.pageBackground);
  setPalette(pal);
  body_ = new QVBoxLayout(this);
  body_->setContentsMargins(24, 18, 24, 18);
  body_->setSpacing(10);
  QLabel *heading =
      makePlainLabel(title, theme.text.titleMedium.withWeight(600).withSize(18), theme.colors.onSurface, this);
  body_->addWidget(heading);
}

// The caller reaches the empty column through the page's layout().
QWidget *pageHolder(bool dark) {
  auto *page = new QWidget;
  if (dark) setThemeBrightness(page, Brightness::dark);
  page->setAutoFillBackground(true);
  QPalette pal = page->palette();
  pal.setColor(QPalette::Window, themeOf(page).pageBackground);
  page->setPalette(pal);
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  return page;
}

FlowLayout *GalleryFrame::addFlowSection(const QString &title) {
  body_->addWidget(new SectionHeader(title, {}, this));
  auto *holder = new QWidget(this);
  auto *flow = new FlowLayout(holder, 12, 10);
  body_->addWidget(holder);
  return flow;
}

QVBoxLayout *GalleryFrame::addStackSection(const QString &title, int maxWidth) {
  body_->addWidget(new SectionHeader(title, {}, this));
  auto *holder = new QWidget(this);
  // The limit applies to the holder, so it caps every view in the section at once.
  holder->setMaximumWidth(maxWidth);
  auto *stack = new QVBoxLayout(holder);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);
  body_->addWidget(holder);
  return stack;
}

QWidget *captioned(QWidget *view, const QString &caption) {
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // With an alignment the view keeps its own preferred width and is centred, instead of being
  // stretched to the width of the box.
  column->addWidget(view, 0, Qt::AlignHCenter);
  const AppTheme &theme = lightTheme();
  QLabel *label = makePlainLabel(caption, AppTextStyles::tiny(theme), theme.colors.onSurfaceVariant, box);
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  return box;
}

}  // namespace ovra::gallery
