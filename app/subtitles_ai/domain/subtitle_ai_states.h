/*
 * Plain value types describing how far subtitle generation and subtitle translation have come, for
 * others to compare and display. Each state pairs a stage with its progress, error, output and
 * notice; a default-constructed one is idle.
 */
#pragma once

#include <QString>

#include <optional>

namespace ovra {

enum class SubtitleAsrStage { idle, preparingModel, recognizing, translating, ready, failed };
QString toString(SubtitleAsrStage stage);  // "SubtitleAsrStage.ready"

// The published state of the generation controller. Immutable; every change makes a new one.
struct SubtitleAsrState {
  SubtitleAsrStage stage = SubtitleAsrStage::idle;
  double progress = 0;
  std::optional<QString> errorMessage;
  std::optional<QString> errorCode;
  std::optional<QString> outputPath;
  std::optional<QString> liveTrackPath;
  // Part of the comparison, so a new revision makes the state differ even when liveTrackPath is
  // the same.
  int liveTrackRevision = 0;
  std::optional<QString> language;
  bool translated = true;
  std::optional<QString> notice;
  int noticeSerial = 0;
  bool pausedInBackground = false;
  bool resumable = false;
  bool regenerationOffered = false;

  static SubtitleAsrState idle() { return {}; }
  // Compares each field, and a field added later joins in by itself. Two states with the same
  // notice text but different noticeSerial are unequal, which lets a repeated notice count as a
  // change.
  bool operator==(const SubtitleAsrState &) const = default;
};

enum class SubtitleTranslateStage { idle, preparingModel, translating, ready, failed };
QString toString(SubtitleTranslateStage stage);  // "SubtitleTranslateStage.ready"

// The published state of the translation controller.
struct SubtitleTranslateState {
  SubtitleTranslateStage stage = SubtitleTranslateStage::idle;
  double progress = 0;
  std::optional<QString> errorMessage;
  std::optional<QString> errorCode;
  bool bilingual = true;
  std::optional<QString> outputPath;
  std::optional<QString> sourceLanguage;
  std::optional<QString> notice;
  int noticeSerial = 0;

  static SubtitleTranslateState idle() { return {}; }
  // Starts from the defaults, so progress, output path, language and notice of an earlier state
  // are not carried over, and bilingual is true again.
  static SubtitleTranslateState failed(QString message, QString code) {
    SubtitleTranslateState state;
    state.stage = SubtitleTranslateStage::failed;
    state.errorMessage = std::move(message);
    state.errorCode = std::move(code);
    return state;
  }
  bool operator==(const SubtitleTranslateState &) const = default;
};

}  // namespace ovra
