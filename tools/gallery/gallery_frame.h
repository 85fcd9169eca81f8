#pragma once

#include <QWidget>

#include "app/shell/ui/theme.h"

class QVBoxLayout;

namespace ovra::gallery {

class FlowLayout;

// One gallery sheet: the page background, a title, and sections of views.
class GalleryFrame : public QWidget {
 public:
  explicit GalleryFrame(const QString &title, Brightness brightness = Brightness::light);

  // A titled section whose views wrap across lines.
  FlowLayout *addFlowSection(const QString &title);
  // A titled section whose views stack full width.
  QVBoxLayout *addStackSection(const QString &title, int maxWidth = 640);
  // Two stack sections side by side when there is room (the narrow width stacks them).
  QVBoxLayout *body() const { return body_; }

 private:
  QVBoxLayout *body_;
};

// A bare page on the theme's background with an empty margin-free column, for sheets that show one
// real page at full size.
QWidget *pageHolder(bool dark);

// A caption under a view, for sheets that show variants side by side.
QWidget *captioned(QWidget *view, const QString &caption);

}  // namespace ovra::gallery
