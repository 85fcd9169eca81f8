#pragma once

#include "app/shell/ui/theme.h"

#include <QAbstractButton>
#include <QString>

#include <functional>

namespace ovra {

// The subtitle panel's small action chip: primary (accent fill, white text), plain (thin light outline)
// or disabled (dim text, no border, no tap). Text 10.5 pt bold, at most two lines.
class SubtitlePanelChip : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { plain, primary, disabled };

  SubtitlePanelChip(const QString &text, Kind kind, std::function<void()> onTap, QWidget *parent = nullptr);
  Kind kind() const { return kind_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  Kind kind_;
};

// The colours of the panel, which always sits on black over the video.
struct SubtitlePanelColors {
  static QColor accent();
  static QColor error();
  static QColor bright();
  static QColor half();
  static QColor dim();
  static QColor divider();
};

// The panel's text: the app's body font at a pixel size and weight.
TextStyle subtitlePanelText(int px, int weight = 400);

}  // namespace ovra
