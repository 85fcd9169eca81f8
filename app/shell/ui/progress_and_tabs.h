#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;

namespace ovra {

// A rounded track with a gradient fill from the start edge.
class GradientProgressBar : public QWidget {
  Q_OBJECT
 public:
  GradientProgressBar(double value, qreal barHeight, QWidget *parent = nullptr);
  void setValue(double value);
  double value() const { return value_; }
  // The value clamped to 0..1 (NaN shows an empty bar).
  static double shownFraction(double value);
  QRectF fillRect() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  double value_;
  qreal barHeight_;
};

// A pill track of equal cells with a sliding thumb. The page owns the selection and sets it back.
class SegmentedTabs : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStripHeight = 32;
  static constexpr int kThumbMs = 240;
  static constexpr int kLabelMs = 180;

  SegmentedTabs(QStringList labels, int selectedIndex, std::function<void(int)> onSelected,
                std::optional<std::vector<int>> counts = std::nullopt, QWidget *parent = nullptr);

  void setSelectedIndex(int index);
  int selectedIndex() const { return selected_; }
  void setCounts(std::optional<std::vector<int>> counts);

  // Horizontal alignment of the thumb, -1 (start) .. +1 (end).
  static qreal thumbAlignmentFor(int selected, int count);
  qreal currentThumbAlignment() const;
  QRectF thumbRect() const;
  QRectF cellRect(int index) const;
  QColor labelColor(int index) const;
  bool showsCount(int index) const;
  QVariantAnimation *thumbAnimation() const { return thumbAnim_; }
  QVariantAnimation *labelAnimation() const { return labelAnim_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override;
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  QStringList labels_;
  int selected_;
  int previous_;
  std::function<void(int)> onSelected_;
  std::optional<std::vector<int>> counts_;
  QVariantAnimation *thumbAnim_;
  QVariantAnimation *labelAnim_;
};

}  // namespace ovra
