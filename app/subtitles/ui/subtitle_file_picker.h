#pragma once

#include "app/subtitles/domain/subtitle_import.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace ovra {

// Qt's own file dialog: one type group "字幕文件", accept label "选择字幕", one existing file.
class QtSubtitleFilePicker final : public SubtitleFilePicker {
 public:
  static inline const QString kNameFilter = QStringLiteral("字幕文件 (*.srt *.ass *.ssa *.vtt *.sub)");
  static inline const QString kAcceptLabel = QStringLiteral("选择字幕");

  explicit QtSubtitleFilePicker(QWidget *parent = nullptr) : parent_(parent) {}
  QCoro::Task<std::optional<QString>> pickSubtitleFile() override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace ovra
