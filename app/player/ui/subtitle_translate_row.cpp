/*
 * Translates the state of the AI subtitle row into what the panel draws, without touching a
 * widget. The result depends on the model alone, so equal rows give equal looks. Working states
 * share one helper that keeps the percentage text and the bar in step.
 */
#include "app/player/ui/subtitle_translate_row.h"

#include <algorithm>
#include <cmath>

namespace ovra {

QString toString(SubtitleTranslateRowState state) {
  // Indexed by the enumerator's value, so the order must match the enum exactly: ready is 4 and
  // picks the fifth name. A new state needs its name at the same position.
  static const char *const names[] = {"needLogin", "idle",    "preparingModel", "translating",   "ready",
                                      "failed",    "asrIdle", "asrDownloading", "asrRecognizing"};
  return QStringLiteral("SubtitleTranslateRowState.") + QString::fromLatin1(names[int(state)]);
}

SubtitleRowLook subtitleRowLook(const SubtitleTranslateRow &row) {
  SubtitleRowLook look;
  // Clamped before rounding, so the text stays within 0 to 100: 0.456 gives 46, and 1.2 gives 100.
  const int percent = int(std::lround(std::clamp(row.progress * 100, 0.0, 100.0)));
  // Sets chip kind, text and bar together. With progress 0.456 and the translating prefix the chip
  // reads "翻译中 46%", while the bar keeps the unrounded 0.456.
  const auto percentage = [&](const QString &prefix) {
    look.chip = SubtitleRowChipKind::percentage;
    look.chipText = prefix + QString::number(percent) + u'%';
    look.progressBar = std::clamp(row.progress, 0.0, 1.0);
  };
  // The default for work in progress; the cases that wait for a tap, are finished or are
  // unavailable replace it.
  look.tone = SubtitleRowTone::half;
  switch (row.state) {
    case SubtitleTranslateRowState::needLogin:
      look.chip = SubtitleRowChipKind::plain;
      look.chipText = QStringLiteral("登录后可用");
      look.tone = SubtitleRowTone::bright;
      break;
    case SubtitleTranslateRowState::idle:
    case SubtitleTranslateRowState::asrIdle:
      look.chip = SubtitleRowChipKind::primary;
      look.chipText = QStringLiteral("开始");
      look.tone = SubtitleRowTone::bright;
      break;
    case SubtitleTranslateRowState::asrDownloading:
      look.secondLine = QStringLiteral("下载完成后可生成中文字幕");
      look.chip = SubtitleRowChipKind::disabled;
      look.chipText = QStringLiteral("待下载");
      look.tone = SubtitleRowTone::dim;
      break;
    case SubtitleTranslateRowState::preparingModel:
      percentage(QStringLiteral("准备中 "));
      break;
    case SubtitleTranslateRowState::translating:
      if (row.resumable) {
        look.secondLine = QStringLiteral("点一下接着生成");
        look.tone = SubtitleRowTone::bright;
      }
      percentage(row.resumable ? QStringLiteral("上次生成到 ") : QStringLiteral("翻译中 "));
      break;
    case SubtitleTranslateRowState::asrRecognizing:
      // resumable wins over paused, here and in the prefix below. When both are set, the row
      // offers a tap to continue and does not promise to go on by itself.
      if (row.resumable) {
        look.secondLine = QStringLiteral("点一下接着生成");
      } else if (row.paused) {
        look.secondLine = QStringLiteral("离开应用会暂停，回来后自动继续");
      }
      if (row.resumable || row.paused) {
        look.tone = SubtitleRowTone::bright;
      }
      percentage(row.resumable ? QStringLiteral("上次生成到 ")
                               : (row.paused ? QStringLiteral("已生成 ") : QStringLiteral("识别中 ")));
      break;
    case SubtitleTranslateRowState::ready:
      if (row.regenerateSuggested) {
        look.secondLine = QStringLiteral("字幕已优化，可重新生成");
      }
      look.chip = SubtitleRowChipKind::readyChips;
      look.chipText = QStringLiteral("已就绪");
      look.tone = SubtitleRowTone::bright;
      break;
    case SubtitleTranslateRowState::failed:
      // The fallback covers only an absent message; a present but empty one is shown as it is.
      look.secondLine = row.message.value_or(QStringLiteral("翻译失败，请重试"));
      look.secondLineIsError = true;
      look.chip = SubtitleRowChipKind::primary;
      look.chipText = QStringLiteral("重试");
      look.tone = SubtitleRowTone::bright;
      break;
  }
  return look;
}

}  // namespace ovra
