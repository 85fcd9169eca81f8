#pragma once
// Small building blocks shared by the resource screens: plain-text labels in the theme's styles and
// colours, and column/row layouts with the usual spacing.

#include "app/shell/ui/kit.h"

#include <QBoxLayout>
#include <QLabel>

namespace ovra::resview {

enum class TextRole { title, body, small, label, muted, error, bold };

// A label that never interprets its text as markup; objectName set when given.
QLabel *text(const QString &content, TextRole role, const QString &objectName = {}, bool wrap = true);
// A one-line label cut with an ellipsis at its width.
QLabel *oneLine(const QString &content, TextRole role, const QString &objectName = {});
// Replaces the text of a one-line label (the full text stays as its tooltip).
void setOneLineText(QLabel *label, const QString &content);

QVBoxLayout *column(QWidget *owner, int spacing = 8, QMargins margins = {});
QHBoxLayout *row(QWidget *owner, int spacing = 8, QMargins margins = {});

// Kit options with every field set (the kit's option structs are aggregates).
AppCard::Options cardPadding(QMargins padding);
PillButton::Options pill(V3PillStyle::Value style, std::optional<AppIconRef> icon = std::nullopt, bool compact = false,
                         bool expand = false, std::optional<qreal> height = std::nullopt);

// A bordered rounded box around a child (message boxes, the link being parsed).
QWidget *borderedBox(QWidget *child, const QString &objectName = {});

// The surface of a bottom sheet: rounded top corners, at most `heightShare` of its window's height, and a
// drag handle when asked for.
class SheetSurface : public QWidget {
 public:
  explicit SheetSurface(qreal heightShare, bool dragHandle = false, QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  qreal heightShare_;
  bool dragHandle_;
};

}  // namespace ovra::resview
