#pragma once

#include "app/core/result.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace ovra {

// A subtitle file copied into the app's subtitles folder.
struct ImportedSubtitle {
  QString path;  // the copy
  QString name;  // the picked file's name
  bool operator==(const ImportedSubtitle &) const = default;
};

// Asks the user for one subtitle file; none when cancelled.
class SubtitleFilePicker {
 public:
  virtual ~SubtitleFilePicker() = default;
  virtual QCoro::Task<std::optional<QString>> pickSubtitleFile() = 0;
};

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

// Lets the user pick a subtitle file and copies it into `destination` under a free name. A file already
// in the folder is returned as it is. Failures are FileOpenError with the text to show.
QCoro::Task<Result<std::optional<ImportedSubtitle>>> importLocalSubtitle(QString destination,
                                                                         SubtitleFilePicker &picker);

}  // namespace ovra
