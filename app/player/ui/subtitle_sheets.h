#pragma once

#include "app/player/ui/player_subtitle_host.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ovra {

// The content of the subtitle settings sheet: one row that rescans, and where subtitles come from.
class SubtitleSourceSheetContent : public QWidget {
  Q_OBJECT

 public:
  explicit SubtitleSourceSheetContent(std::function<void()> onRescan, QWidget *parent = nullptr);
};

// The sheet "选择字幕的原语言": one row per language a translation can start from.
class SourceLanguageSheetContent : public QWidget {
  Q_OBJECT

 public:
  explicit SourceLanguageSheetContent(std::function<void(const QString &)> onPick, QWidget *parent = nullptr);
};

// A yes/no dialog of the subtitle panel; the confirm button is filled in the error colour when the
// action destroys something.
class SubtitleConfirmDialog : public QDialog {
  Q_OBJECT

 public:
  SubtitleConfirmDialog(const SubtitleConfirm &request, QWidget *parent = nullptr);
};

// Shown over the window of `context`; each completes when the user answers or dismisses.
QCoro::Task<bool> showSubtitleConfirm(QWidget *context, SubtitleConfirm request);
QCoro::Task<std::optional<QString>> showSourceLanguageSheet(QWidget *context);
// Answers whether the rescan row was tapped (the sheet is closed first).
QCoro::Task<bool> showSubtitleSourceSheet(QWidget *context);

}  // namespace ovra
