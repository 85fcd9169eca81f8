#pragma once

#include "app/core/result.h"

#include <QString>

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

// Lets the user pick a subtitle file and copies it into `destination` under a free name. A file already
// in the folder is returned as it is. Failures are FileOpenError with the text to show.
QCoro::Task<Result<std::optional<ImportedSubtitle>>> importLocalSubtitle(QString destination,
                                                                         SubtitleFilePicker &picker);

}  // namespace ovra
