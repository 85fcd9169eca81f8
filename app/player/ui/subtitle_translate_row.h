#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace ovra {

enum class SubtitleTranslateRowState {
  needLogin,
  idle,
  preparingModel,
  translating,
  ready,
  failed,
  asrIdle,
  asrDownloading,
  asrRecognizing
};
QString toString(SubtitleTranslateRowState state);  // "SubtitleTranslateRowState.ready"

// The model of the AI subtitle row at the end of the subtitle panel, as the panel draws it. The AI
// subtitles derive it anew at every build.
struct SubtitleTranslateRow {
  SubtitleTranslateRowState state = SubtitleTranslateRowState::idle;
  double progress = 0;
  std::optional<QString> message;
  bool paused = false;
  bool resumable = false;
  bool bilingual = true;
  QString label;
  bool showBilingualSwitch = true;
  bool showRegenerate = false;
  bool regenerateSuggested = false;

  bool operator==(const SubtitleTranslateRow &) const = default;
};

inline const QString kTranslateRowLabel = QStringLiteral("翻译成中文");
inline const QString kGenerateRowLabel = QStringLiteral("AI识别中文字幕");

// How a row is drawn: its second line, its trailing chip and how bright it is.
enum class SubtitleRowChipKind { none, plain, primary, disabled, percentage, readyChips };
enum class SubtitleRowTone { bright, dim, half };

struct SubtitleRowLook {
  std::optional<QString> secondLine;
  bool secondLineIsError = false;
  SubtitleRowChipKind chip = SubtitleRowChipKind::none;
  QString chipText;  // the chip's text (percentage chips: prefix, N and "%")
  SubtitleRowTone tone = SubtitleRowTone::bright;
  std::optional<double> progressBar;  // the bar's value, for the working states
  bool operator==(const SubtitleRowLook &) const = default;
};

SubtitleRowLook subtitleRowLook(const SubtitleTranslateRow &row);

// What the row's view calls: the tap on the row, its "双语"/"单语" chip (with the mode asked for) and its
// "重新生成" chip.
struct SubtitleAiRowHandlers {
  std::function<void()> onTap;
  std::function<void(bool)> onBilingual;
  std::function<void()> onRegenerate;
};

// Makes the row's view for the panel; the AI subtitles provide it.
using SubtitleAiRowViewFactory =
    std::function<QWidget *(const SubtitleTranslateRow &row, SubtitleAiRowHandlers handlers, QWidget *parent)>;

}  // namespace ovra
