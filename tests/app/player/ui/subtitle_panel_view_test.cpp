/*
 * Builds the subtitle panel, its AI row and the sheets from hand-made models and works them with
 * synthetic clicks, without a player or page host. Handlers write into local variables, and each
 * test compares those with what was clicked. Most widgets are found by object name, so renaming
 * one in the interface code breaks the lookup here. Sheets and dialogs answer only once somebody
 * taps, so their taps are scheduled with a zero timer first and run from the event loop while
 * awaitTask waits.
 */
#include "app/player/ui/subtitle_panel.h"
#include "app/player/ui/subtitle_panel_chip.h"
#include "app/player/ui/subtitle_sheets.h"
#include "app/shell/notice/app_sheet.h"
#include "app/subtitles/domain/subtitle_test_support.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"
#include "support/fake_service/await_task.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::awaitTask;

// Entries differ only in id, loaded and selected. An unloaded one also carries a reason, which the
// panel puts at the end of its detail line.
SubtitleChoice entry(const QString &id, bool loaded, bool selected = false) {
  SubtitleChoice c;
  c.id = id;
  c.title = QStringLiteral("<b>Movie</b>.en.srt");  // a file name is shown as written, never as markup
  c.sourceLabel = QStringLiteral("本机字幕");
  c.languageLabel = QStringLiteral("English");
  c.formatLabel = QStringLiteral("SRT");
  c.isForced = true;
  c.loaded = loaded;
  c.selected = selected;
  if (!loaded) {
    c.reason = QStringLiteral("播放器尚未加载该字幕");
  }
  c.path = QStringLiteral("/v/Movie.en.srt");
  return c;
}

// Goes through the whole widget tree, hidden labels included. The language sheet test also relies
// on the order in which the labels are found.
QStringList labelTexts(const QWidget *root) {
  QStringList out;
  for (const QLabel *label : root->findChildren<QLabel *>()) {
    out.append(label->text());
  }
  return out;
}

TEST(SubtitlePanelView, EmptyListAndTheLocalRow) {
  int picks = 0;
  SubtitlePanelHandlers handlers;
  handlers.onLocalFile = [&] { ++picks; };
  SubtitlePanel panel(SubtitlePanelModel{}, handlers);
  panel.resize(360, 640);
  panel.show();
  EXPECT_TRUE(labelTexts(&panel).contains(QStringLiteral("暂无字幕")));
  EXPECT_FALSE(labelTexts(&panel).contains(QStringLiteral("本机与内嵌字幕")));
  // The default model yields no AI row at all, not an empty one.
  EXPECT_EQ(panel.findChild<QWidget *>(QStringLiteral("subtitle-ai-row")), nullptr);
  QTest::mouseClick(panel.findChild<QWidget *>(QStringLiteral("subtitle-panel-local")), Qt::LeftButton);
  panel.findChild<SubtitlePanelChip *>(QStringLiteral("subtitle-panel-local-choose"))->click();
  // The row and the button inside it lead to the same handler, and each click counts once: 1 + 1 =
  // 2.
  EXPECT_EQ(picks, 2);
  // The panel does not grow in proportion to the window: from 500 to 3000 the window is six times
  // as wide, but the panel only goes from 280 to 440.
  EXPECT_EQ(SubtitlePanel::widthFor(500), 280);
  EXPECT_EQ(SubtitlePanel::widthFor(1000), 380);
  EXPECT_EQ(SubtitlePanel::widthFor(3000), 440);
}

TEST(SubtitlePanelView, EntriesTapLongPressAndPlainText) {
  QStringList chosen;
  QStringList pressed;
  std::vector<bool> switched;
  SubtitlePanelModel model;
  model.subtitlesOn = true;
  // One entry that is loaded and selected, one that is neither, so every difference between the
  // rows comes from these two flags.
  model.entries = {entry(QStringLiteral("ext:0"), true, true), entry(QStringLiteral("local:/v/x.srt"), false)};
  SubtitlePanelHandlers handlers;
  handlers.onEntry = [&](const QString &id) { chosen.append(id); };
  handlers.onLongPress = [&](const SubtitleChoice &c) { pressed.append(c.id); };
  handlers.onSwitch = [&](bool on) { switched.push_back(on); };
  SubtitlePanel panel(model, handlers);
  panel.resize(360, 640);
  panel.show();
  const QList<SubtitleEntryRow *> rows = panel.findChildren<SubtitleEntryRow *>();
  ASSERT_EQ(rows.size(), 2);
  // By default QLabel detects markup by itself and would show the <b> in this title as bold text
  // instead of printing it.
  EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("subtitle-entry-title"))->textFormat(), Qt::PlainText);
  EXPECT_EQ(rows[0]->findChild<QLabel *>(QStringLiteral("subtitle-entry-detail"))->text(),
            QStringLiteral("本机字幕 · English · SRT · 强制"));
  // The same parts as in the first row, with the reason added last because this entry is not
  // loaded.
  EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("subtitle-entry-detail"))->text(),
            QStringLiteral("本机字幕 · English · SRT · 强制 · 播放器尚未加载该字幕"));
  EXPECT_NE(rows[0]->findChild<QWidget *>(QStringLiteral("subtitle-entry-check")), nullptr);
  EXPECT_EQ(rows[1]->findChild<QWidget *>(QStringLiteral("subtitle-entry-check")), nullptr);

  QTest::mouseClick(rows[0], Qt::LeftButton);
  QTest::mouseClick(rows[1], Qt::LeftButton);  // not loaded: ignored
  EXPECT_EQ(chosen, QStringList{QStringLiteral("ext:0")});
  // A long press on any entry asks to delete it, and is no tap.
  QTest::mousePress(rows[1], Qt::LeftButton);
  // The button has to stay down longer than the row's long-press time; a shorter wait would make
  // this an ordinary click.
  QTest::qWait(650);
  QTest::mouseRelease(rows[1], Qt::LeftButton);
  EXPECT_EQ(pressed, QStringList{QStringLiteral("local:/v/x.srt")});
  EXPECT_EQ(chosen.size(), 1);

  panel.findChild<QAbstractButton *>(QStringLiteral("subtitle-panel-switch"))->click();
  // The model says subtitles are on, so the click asks for off and the handler receives false.
  EXPECT_EQ(switched, std::vector<bool>{false});
}

TEST(SubtitlePanelView, AiRowChipsCallTheirHandlers) {
  SubtitleTranslateRow ready;
  ready.state = SubtitleTranslateRowState::ready;
  ready.label = kGenerateRowLabel;
  ready.showRegenerate = true;
  ready.regenerateSuggested = true;
  std::vector<bool> bilingual;
  int regenerates = 0;
  int taps = 0;
  // The handlers are given by position: tap on the row, change of the bilingual mode, regenerate.
  SubtitleAiRowView row(ready, {[&] { ++taps; }, [&](bool b) { bilingual.push_back(b); }, [&] { ++regenerates; }});
  row.resize(360, 80);
  row.show();
  // The suggestion to regenerate is shown together with the ready mark and does not replace it.
  EXPECT_TRUE(labelTexts(&row).contains(QStringLiteral("字幕已优化，可重新生成")));
  EXPECT_TRUE(labelTexts(&row).contains(QStringLiteral("已就绪")));
  row.findChild<SubtitlePanelChip *>(QStringLiteral("subtitle-ai-row-bilingual"))->click();
  row.findChild<SubtitlePanelChip *>(QStringLiteral("subtitle-ai-row-regenerate"))->click();
  EXPECT_EQ(bilingual, std::vector<bool>{false});  // "双语" shown: a tap asks for the other mode
  EXPECT_EQ(regenerates, 1);
  // The point lies near the left edge, clear of the chips. After three clicks taps is 1, so the
  // two on chips did not count as taps on the row.
  QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(taps, 1);

  SubtitleTranslateRow downloading;
  downloading.state = SubtitleTranslateRowState::asrDownloading;
  downloading.label = kGenerateRowLabel;
  // The last two handlers can stay empty, since nothing in this row is clicked.
  SubtitleAiRowView waiting(downloading, {[&] { ++taps; }, {}, {}});
  auto *chip = waiting.findChild<SubtitlePanelChip *>();
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->text(), QStringLiteral("待下载"));
  // While the download is pending the chip only informs, so it must not take clicks.
  EXPECT_FALSE(chip->isEnabled());
}

TEST(SubtitleSheetsView, LanguageSheetSourceSheetAndConfirm) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  // The language sheet offers exactly en, ja, ko and ru; a tap answers with the code.
  QTimer::singleShot(0, [&] {
    auto *sheet = window.findChild<SourceLanguageSheetContent *>();
    ASSERT_NE(sheet, nullptr);
    // The whole list is compared, heading first, so an extra, missing or reordered language fails
    // the test.
    EXPECT_EQ(labelTexts(sheet),
              (QStringList{QStringLiteral("选择字幕的原语言"), QStringLiteral("英语字幕"), QStringLiteral("日语字幕"),
                           QStringLiteral("韩语字幕"), QStringLiteral("俄语字幕")}));
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("subtitle-language-ja")), Qt::LeftButton);
  });
  EXPECT_EQ(awaitTask(showSourceLanguageSheet(&window)), QStringLiteral("ja"));
  // Dismissing (a tap on the barrier) gives none.
  QTimer::singleShot(0, [&] {
    auto *barrier = window.findChild<AppSheetOverlay *>();
    ASSERT_NE(barrier, nullptr);
    // The corner at (5, 5) is outside the sheet, so the click lands on the barrier around it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
  });
  EXPECT_EQ(awaitTask(showSourceLanguageSheet(&window)), std::nullopt);

  QTimer::singleShot(0, [&] {
    auto *sheet = window.findChild<SubtitleSourceSheetContent *>();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->findChild<QWidget *>(QStringLiteral("subtitle-source-rescan")), Qt::LeftButton);
  });
  // True means that a rescan was asked for.
  EXPECT_TRUE(awaitTask(showSubtitleSourceSheet(&window)));

  // Given by position: title, text, cancel label, confirm label, then a flag.
  SubtitleConfirm request{QStringLiteral("删除这个字幕文件？"),
                          QStringLiteral("只删除这个字幕文件，视频文件不受影响。"), QStringLiteral("取消"),
                          QStringLiteral("删除"), true};
  for (const bool accept : {true, false}) {
    // The lambda runs later, from the event loop inside awaitTask, and carries its own copy of
    // accept.
    QTimer::singleShot(0, [accept] {
      // The dialog is modal, so it is taken from QApplication and not searched for below window;
      // the cast gives null if another widget is the active modal one.
      auto *dialog = qobject_cast<SubtitleConfirmDialog *>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      dialog
          ->findChild<QPushButton *>(accept ? QStringLiteral("subtitle-confirm-ok")
                                            : QStringLiteral("subtitle-confirm-cancel"))
          ->click();
    });
    EXPECT_EQ(awaitTask(showSubtitleConfirm(&window, request)), accept);
  }
}

}  // namespace
}  // namespace ovra
