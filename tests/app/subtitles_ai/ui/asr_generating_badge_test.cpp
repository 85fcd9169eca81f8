/*
 * Feeds recognition stages through one controller and checks that a badge bound to the file being
 * worked on is visible only while the model is prepared or speech is recognised, while a badge for
 * another file stays hidden.
 */
#include "app/subtitles_ai/ui/asr_generating_badge.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"

#include "support/fake_service/await_task.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using namespace std::chrono_literals;

TEST(AsrGeneratingBadge, ShowsOnlyWhileThisFileIsBeingRecognised) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("a.mkv"));
  QFile(file).open(QIODevice::WriteOnly);
  SubtitleAsrController controller;
  // The states published below set only a stage, so this awaited call is where the controller is
  // given a.mkv.
  testing::awaitTask(controller.generate([] { return true; }, 60s, true, QStringLiteral("u"), file, false));
  AsrGeneratingBadge badge(&controller, file);
  AsrGeneratingBadge other(&controller, dir.filePath(QStringLiteral("b.mkv")));
  EXPECT_TRUE(badge.isHidden());  // the run failed: nothing is being generated
  struct Case {
    SubtitleAsrStage stage;
    bool shown;
  };
  for (const Case &c : {Case{SubtitleAsrStage::preparingModel, true}, Case{SubtitleAsrStage::recognizing, true},
                        Case{SubtitleAsrStage::translating, false}, Case{SubtitleAsrStage::ready, false}}) {
    SubtitleAsrState state;
    state.stage = c.stage;
    controller.publish(state);
    EXPECT_EQ(!badge.isHidden(), c.shown) << toString(c.stage).toStdString();
    EXPECT_TRUE(other.isHidden());
  }
  // Read after the ready case, so the text is checked on a hidden badge.
  EXPECT_EQ(badge.text(), QStringLiteral("字幕生成中…"));
}

}  // namespace
}  // namespace ovra
