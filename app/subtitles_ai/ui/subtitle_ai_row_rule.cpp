/*
 * Maps one snapshot of the page and the controllers to the row's contents, as a function without
 * state of its own. A readable source track selects the translation branch, its absence the
 * generation branch. Within each branch the order of the tests is the priority: running and
 * finished work comes before the sign-in test, so a signed-out user still sees it.
 */
#include "app/subtitles_ai/ui/subtitle_ai_row_rule.h"

namespace ovra {

std::optional<SubtitleTranslateRow> subtitleRowFor(const SubtitleRowInputs &in) {
  if (!in.enabled) {
    return std::nullopt;
  }
  SubtitleTranslateRow row;
  if (in.hasSource) {
    row.label = kTranslateRowLabel;
    const auto &mt = in.translationOnFile;
    if (mt &&
        (mt->stage == SubtitleTranslateStage::preparingModel || mt->stage == SubtitleTranslateStage::translating)) {
      row.state = mt->stage == SubtitleTranslateStage::preparingModel ? SubtitleTranslateRowState::preparingModel
                                                                      : SubtitleTranslateRowState::translating;
      row.progress = mt->progress;
    } else if (mt && mt->stage == SubtitleTranslateStage::ready) {
      row.state = SubtitleTranslateRowState::ready;
      row.bilingual = mt->bilingual;
    } else if (!in.signedIn) {
      // Tested before failure, so a signed-out user is asked to log in instead of seeing the old
      // error; the generation branch shows its failure either way.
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
  // An empty optional equals no stage, so without a generation state the stage tests all fail and
  // asr is never dereferenced.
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
    // Download comes before login: a signed-out user with an incomplete file gets asrDownloading,
    // not needLogin.
    row.state = SubtitleTranslateRowState::asrDownloading;
  } else if (in.signedIn) {
    row.state = SubtitleTranslateRowState::asrIdle;
  } else {
    row.state = SubtitleTranslateRowState::needLogin;
  }
  return row;
}

}  // namespace ovra
