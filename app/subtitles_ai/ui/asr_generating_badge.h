#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include <chrono>

namespace ovra {

class SubtitleAsrController;

// The "字幕生成中…" caption over the video: shown while the generation controller prepares or recognises
// this page's file and the window under the playback position is not recognised yet.
class AsrGeneratingBadge : public QLabel {
  Q_OBJECT

 public:
  AsrGeneratingBadge(SubtitleAsrController *controller, QString file, QWidget *parent = nullptr);

  void setPosition(std::chrono::microseconds position);
  // Whether the caption should show now.
  bool shouldShow() const;

 private:
  void refresh();

  QPointer<SubtitleAsrController> controller_;
  QString file_;
  std::chrono::microseconds position_{0};
};

}  // namespace ovra
