#include "app/player/ui/subtitle_translate_row.h"

#include <algorithm>
#include <cmath>

namespace ovra {

QString toString(SubtitleTranslateRowState state) {
  static const char *const names[] = {"needLogin", "idle",  "preparingModel", "translating",   "ready",
                                      "failed",    "asrIdle", "asrDownloading", "asrRecognizing"};
  return QStringLiteral("SubtitleTranslateRowState.") + QString::fromLatin1(names[int(state)]);
}

std::optional<SubtitleTranslateRow> subtitleRowFor(const SubtitleRowInputs &in) {
  if (!in.enabled) {
    return std::nullopt;
  }
  SubtitleTranslateRow row;
  if (in.hasSource) {
    row.label = kTranslateRowLabel;
    const auto &mt = in.translationOnFile;
    if (mt && (mt->stage == SubtitleTranslateStage::preparingModel || mt->stage == SubtitleTranslateStage::translating)) {
      row.state = mt->stage == SubtitleTranslateStage::preparingModel ? SubtitleTranslateRowState::preparingModel
                                                                       : SubtitleTranslateRowState::translating;
      row.progress = mt->progress;
    } else if (mt && mt->stage == SubtitleTranslateStage::ready) {
      row.state = SubtitleTranslateRowState::ready;
      row.bilingual = mt->bilingual;
    } else if (!in.signedIn) {
      row.state = SubtitleTranslateRowState::needLogin;
    } else if (mt && mt->stage == SubtitleTranslateStage::failed) {
      row.state = SubtitleTranslateRowState::failed;
      row.message = mt->errorMessage;
    } else {
      row.state = SubtitleTranslateRowState::idle;
    }
    return row;
  }
  row.label = kGenerateRowLabel;
  const auto &asr = in.generationOnFile;
  const auto stage = asr ? std::optional<SubtitleAsrStage>(asr->stage) : std::nullopt;
  if (stage == SubtitleAsrStage::failed) {
    row.state = SubtitleTranslateRowState::failed;
    row.message = asr->errorMessage;
  } else if (stage == SubtitleAsrStage::ready) {
    row.state = SubtitleTranslateRowState::ready;
    row.bilingual = true;
    row.showBilingualSwitch = asr->translated;
    row.showRegenerate = true;
    row.regenerateSuggested = asr->regenerationOffered;
  } else if (stage == SubtitleAsrStage::translating) {
    row.state = SubtitleTranslateRowState::translating;
    row.progress = asr->progress;
    row.resumable = asr->resumable;
  } else if (stage == SubtitleAsrStage::recognizing) {
    row.state = SubtitleTranslateRowState::asrRecognizing;
    row.progress = asr->progress;
    row.paused = asr->pausedInBackground;
    row.resumable = asr->resumable;
  } else if (stage == SubtitleAsrStage::preparingModel) {
    row.state = SubtitleTranslateRowState::preparingModel;
    row.progress = asr->progress;
  } else if (!in.complete) {
    row.state = SubtitleTranslateRowState::asrDownloading;
  } else if (in.signedIn) {
    row.state = SubtitleTranslateRowState::asrIdle;
  } else {
    row.state = SubtitleTranslateRowState::needLogin;
  }
  return row;
}

SubtitleRowLook subtitleRowLook(const SubtitleTranslateRow &row) {
  SubtitleRowLook look;
  const int percent = int(std::lround(std::clamp(row.progress * 100, 0.0, 100.0)));
  const auto percentage = [&](const QString &prefix) {
    look.chip = SubtitleRowChipKind::percentage;
    look.chipText = prefix + QString::number(percent) + u'%';
    look.progressBar = std::clamp(row.progress, 0.0, 1.0);
  };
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
