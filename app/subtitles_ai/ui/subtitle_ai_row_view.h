#pragma once

#include "app/player/player_module.h"

#include <QWidget>

#include <functional>

namespace ovra {

// The AI subtitle row at the end of the panel: icon, label, an optional second line, the trailing chips
// and, for the working states, a thin progress bar. The whole row is tappable in every state.
class SubtitleAiRowView : public QWidget {
  Q_OBJECT

 public:
  using Handlers = SubtitleAiRowHandlers;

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
