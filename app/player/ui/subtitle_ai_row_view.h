#pragma once

#include "app/player/ui/subtitle_translate_row.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace ovra {

class SubtitlePanelChip;

// The AI subtitle row at the end of the panel: icon, label, an optional second line, the trailing chips
// and, for the working states, a thin progress bar. The whole row is tappable in every state.
class SubtitleAiRowView : public QWidget {
  Q_OBJECT

 public:
  struct Handlers {
    std::function<void()> onTap;
    std::function<void(bool)> onBilingual;
    std::function<void()> onRegenerate;
  };

  SubtitleAiRowView(const SubtitleTranslateRow &row, Handlers handlers, QWidget *parent = nullptr);
  const SubtitleTranslateRow &row() const { return row_; }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  SubtitleTranslateRow row_;
  SubtitleRowLook look_;
  Handlers handlers_;
};

}  // namespace ovra
