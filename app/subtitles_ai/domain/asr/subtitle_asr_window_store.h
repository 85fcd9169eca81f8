#pragma once

#include "app/core/app_logger.h"
#include "app/subtitles/domain/subtitle_cue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ovra {

// The translations of single recognition windows:
// subtitle_mt/asr-windows/<slug of fileHash>/<slug of window key>/w<index>.json. A resumed run
// retranslates only the windows missing here; a stored window counts only while it matches the
// window's recognised cues one for one. Failures are logged and answered as a miss.
class SubtitleAsrWindowStore {
 public:
  explicit SubtitleAsrWindowStore(QString subtitleMtDir);

  QString fileFolder(const QString &fileHash) const;
  QString windowFile(const QString &fileHash, int index, const QString &windowKey) const;

  // One text per source cue (empty where a line was not translated), or none.
  std::optional<QStringList> read(const QList<SubtitleCue> &sourceCues, const QString &fileHash, int index,
                                  const QString &language, const QString &windowKey) const;
  void write(const QList<SubtitleCue> &translatedCues, const QString &fileHash, int index, const QString &language,
             const QString &windowKey) const;
  // The most windows stored under any one window key of the file.
  int countTranslatedWindows(const QString &fileHash) const;
  void clear(const QString &fileHash) const;

 private:
  QString root_;
  AppLogger logger_{QStringLiteral("subtitle.asr.window.store")};
};

// The source language a run settled on, kept until the run finishes so that a resumed run translates
// the same way: subtitle_mt/asr-pins/<pinFileSlug(fileHash)>.json.
class SubtitleAsrPinStore {
 public:
  explicit SubtitleAsrPinStore(QString subtitleMtDir);

  QString pinFile(const QString &fileHash) const;
  // The pinned language when the pin was written under this recognition model key.
  std::optional<QString> read(const QString &asrModelKey, const QString &fileHash) const;
  void write(const QString &asrModelKey, const QString &fileHash, const QString &language,
             const QString &mtModelKey) const;
  void clear(const QString &fileHash) const;

 private:
  QString root_;
  AppLogger logger_{QStringLiteral("subtitle.asr.pin.store")};
};

}  // namespace ovra
