#pragma once

#include "app/shell/ui/kit_support.h"

#include <QLabel>

#include <optional>

namespace ovra {

// A plain-text label that wraps to at most a few lines and ends the last one with an ellipsis when the
// text needs more. Service texts (nicknames, e-mails, plan names) go through it, never as markup.
class ClampedLabel : public QLabel {
  Q_OBJECT
 public:
  ClampedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);
  // Same, in a text style whose colour is a role of the theme the label ends up in.
  ClampedLabel(const QString &text, int maxLines, const TextStyle &style, ThemeColorPick pick,
               QWidget *parent = nullptr);

  void setFullText(const QString &text);
  const QString &fullText() const { return full_; }
  int maxLines() const { return maxLines_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void relayout();
  // The shown text at a width, and how many lines it takes.
  QString clamp(int width, int *lines) const;

  void restyle();

  QString full_;
  int maxLines_;
  std::optional<TextStyle> style_;
  ThemeColorPick pick_;
};

}  // namespace ovra
