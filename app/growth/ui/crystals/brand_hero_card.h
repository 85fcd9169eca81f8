#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLinearGradient;

namespace ovra {

struct AppTheme;
struct TextStyle;

// A rounded panel painted with a gradient (the brand gradient unless given) or a flat fill, with an
// optional 1-px border; its one child sits inside the padding.
class GradientPanel : public QWidget {
  Q_OBJECT
 public:
  using Fill = std::function<QLinearGradient(const QRectF &rect, const QWidget *panel)>;
  GradientPanel(QWidget *child, QMargins padding, qreal radius, QWidget *parent = nullptr);

  void setFill(Fill fill) {
    fill_ = std::move(fill);
    update();
  }
  void setFlat(QColor color, std::optional<QColor> border = std::nullopt);
  // A flat fill taken from the theme the panel is drawn in (light or dark), with an optional border.
  void setThemedFlat(std::function<QColor(const AppTheme &)> pick, std::optional<QColor> border = std::nullopt);

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  qreal radius_;
  Fill fill_;
  std::optional<QColor> flat_;
  std::function<QColor(const AppTheme &)> themedFlat_;
  std::optional<QColor> border_;
};

// The brand-gradient card of the benefits page's crystal header, with its blue shadow.
class BrandHeroCard : public GradientPanel {
  Q_OBJECT
 public:
  BrandHeroCard(QWidget *child, QMargins padding, QWidget *parent = nullptr);
};

}  // namespace ovra
