#pragma once

#include "app/player/ui/subtitle_translate_row.h"
#include "app/subtitles/domain/subtitle_track.h"

#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace ovra {

// What the panel shows; the page builds it anew on every rebuild.
struct SubtitlePanelModel {
  bool subtitlesOn = false;
  QList<SubtitleChoice> entries;
  std::optional<SubtitleTranslateRow> aiRow;  // none: the row is switched off
  bool operator==(const SubtitlePanelModel &) const = default;
};

struct SubtitlePanelHandlers {
  std::function<void(bool)> onSwitch;
  std::function<void(const QString &)> onEntry;
  std::function<void()> onSettings;
  std::function<void()> onLocalFile;
  std::function<void()> onAiRowTap;
  std::function<void(bool)> onBilingual;
  std::function<void()> onRegenerate;
  std::function<void(const SubtitleChoice &)> onLongPress;
  // Makes the AI row's view; without it the panel shows no AI row.
  SubtitleAiRowViewFactory aiRowView;
};

// One entry of the track list: title, source and details, a check mark when shown. A tap on a loaded
// entry chooses it; a long press (or the context-menu click) asks to delete it.
class SubtitleEntryRow : public QWidget {
  Q_OBJECT

 public:
  SubtitleEntryRow(const SubtitleChoice &choice, std::function<void(const QString &)> onTap,
                   std::function<void(const SubtitleChoice &)> onLongPress, QWidget *parent = nullptr);
  const SubtitleChoice &choice() const { return choice_; }
  // "本机字幕 · English · SRT", and for an entry that is not loaded " · " and the reason.
  static QString detailText(const SubtitleChoice &choice);

 protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

 private:
  SubtitleChoice choice_;
  std::function<void(const QString &)> onTap_;
  std::function<void(const SubtitleChoice &)> onLongPress_;
  QTimer *pressTimer_;
  bool longPressed_ = false;
};

// The subtitle side panel docked to the right of the player page, on black.
class SubtitlePanel : public QWidget {
  Q_OBJECT

 public:
  SubtitlePanel(const SubtitlePanelModel &model, SubtitlePanelHandlers handlers, QWidget *parent = nullptr);

  // 0.38 × the screen width, clamped to [280, 440].
  static int widthFor(int screenWidth);
  // Its width on the page it is docked to.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  SubtitlePanelHandlers handlers_;
};

}  // namespace ovra
