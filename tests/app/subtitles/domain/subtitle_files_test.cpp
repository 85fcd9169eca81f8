/*
 * Checks the file side of subtitles: reading and decoding, free copy names, deletion, path
 * comparison, the test for the app's own exports, and the import of a picked file. The tests work
 * on real files in temporary folders and wait for each task with awaitTask. Reading reports
 * trouble by throwing a StorageError, whereas the import returns a Result. The import gets its
 * file from a picker, which is scripted in one test and the real Qt dialog in the last.
 */
#include "app/subtitles/domain/subtitle_files.h"
#include "app/core/app_error.h"
#include "app/subtitles/domain/subtitle_import.h"
#include "app/subtitles/domain/subtitle_parsers.h"
#include "app/subtitles/domain/subtitle_test_support.h"
#include "app/subtitles/ui/subtitle_file_picker.h"

#include "support/fake_service/await_task.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace ovra {
namespace {

using ovra::testing::awaitTask;

// Replaces a file that already exists. The QFile closes when the function returns, so the bytes
// are on disk before the caller uses the path.
QString writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
}

// The number and timing lines of one cue, without any text. The reading test appends the text
// bytes, while the import test uses it as plain file content.
const QByteArray kSrt = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";

TEST(SubtitleFiles, ReadingDecodesUtf8ElseLatin1) {
  QTemporaryDir dir;
  struct Case {
    const char *name;
    QByteArray bytes;
    QString firstCueText;  // empty: no cue expected
  };
  // The choice of encoding covers the whole file. C4 E3 BA C3 is not valid UTF-8, so each byte
  // becomes one Latin-1 character. In the cut sequence, E4 BD lacks its third byte, which turns
  // the file to Latin-1 and gives two characters after "ok ". The UTF-16 bytes need explicit
  // lengths, because a zero byte would otherwise end the literal.
  const std::vector<Case> cases{
      {"utf-8 with a byte-order mark", "\xEF\xBB\xBF" + kSrt + "\xE4\xBD\xA0\xE5\xA5\xBD", QStringLiteral("你好")},
      {"gbk is read as latin-1", kSrt + "\xC4\xE3\xBA\xC3", QStringLiteral("\u00C4\u00E3\u00BA\u00C3")},
      {"a utf-8 sequence cut at the end", kSrt + "ok \xE4\xBD", QStringLiteral("ok \u00E4\u00BD")},
      {"utf-16 with a byte-order mark", QByteArray("\xFF\xFE", 2) + QByteArray("1\0\n\0", 4), {}},
      {"a file cut in its timing line", "1\n00:00:01,000 --> 00:0", {}},
  };
  for (const Case &c : cases) {
    const QString path = writeFile(dir.filePath(QStringLiteral("a.srt")), c.bytes);
    const QString text = awaitTask(readSubtitleText(path));
    const QList<SubtitleCue> cues = parseSrt(text);
    if (c.firstCueText.isEmpty()) {
      EXPECT_TRUE(cues.isEmpty()) << c.name;
    } else {
      // Must stop the test when it fails, since front() needs a non-empty list.
      ASSERT_EQ(cues.size(), 1) << c.name;
      EXPECT_EQ(cues.front().text, c.firstCueText) << c.name;
    }
  }
  // The byte-order mark stays in the text; the parsers remove it.
  writeFile(dir.filePath(QStringLiteral("bom.srt")), "\xEF\xBB\xBFx");
  EXPECT_EQ(awaitTask(readSubtitleText(dir.filePath(QStringLiteral("bom.srt")))), QStringLiteral("\uFEFFx"));
}

TEST(SubtitleFiles, ReadingRefusesMissingAndOversizedFiles) {
  QTemporaryDir dir;
  const QString huge = dir.filePath(QStringLiteral("huge.srt"));
  {
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kMaxSubtitleFileBytes + 1));  // sparse: nothing is written
  }
  // One file is a single byte over the limit, one does not exist, and the last path is a folder.
  // All three have to end in the same storage error.
  for (const QString &path : {huge, dir.filePath(QStringLiteral("missing.srt")), dir.path()}) {
    try {
      awaitTask(readSubtitleText(path));
      // Reached only when the read did not throw.
      ADD_FAILURE() << "read " << path.toStdString();
    } catch (const StorageError &error) {
      EXPECT_EQ(error.code(), AppErrorCode::storageFailure);
    }
  }
}

TEST(SubtitleFiles, FreeNamesDeletionAndSamePaths) {
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("Movie.SRT")), "x");
  writeFile(dir.filePath(QStringLiteral("Movie (1).SRT")), "x");
  // The plain name and number 1 are taken, so 2 is the first free one. The number goes in front of
  // the extension.
  EXPECT_EQ(awaitTask(freeSubtitleCopyPath(dir.path(), QStringLiteral("Movie.SRT"))),
            dir.filePath(QStringLiteral("Movie (2).SRT")));
  EXPECT_EQ(awaitTask(freeSubtitleCopyPath(dir.path(), QStringLiteral("movie.srt"))),
            dir.filePath(QStringLiteral("movie.srt")));  // another name on a case-sensitive file system
  writeFile(dir.filePath(QStringLiteral(".hidden")), "x");
  // The leading dot does not start an extension here, so the number goes to the very end of the
  // name.
  EXPECT_EQ(awaitTask(freeSubtitleCopyPath(dir.path(), QStringLiteral(".hidden"))),
            dir.filePath(QStringLiteral(".hidden (1)")));

  // Deleting a link removes the link and leaves its target whole.
  const QString target = writeFile(dir.filePath(QStringLiteral("target.srt")), "keep me");
  const QString link = dir.filePath(QStringLiteral("link.srt"));
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_TRUE(deleteSubtitleFile(link));
  // isSymLink looks at the link itself, whereas exists() would follow it to the target.
  EXPECT_FALSE(QFileInfo(link).isSymLink());
  QFile kept(target);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
  EXPECT_TRUE(deleteSubtitleFile(target));
  EXPECT_FALSE(QFileInfo::exists(target));
  // A file that is already gone counts as deleted, but a folder is refused.
  EXPECT_TRUE(deleteSubtitleFile(dir.filePath(QStringLiteral("never.srt"))));
  EXPECT_FALSE(deleteSubtitleFile(dir.path()));

  // None of these paths exist, so the comparison works on the text: "//" and "a/.." are folded
  // away, and case still matters.
  EXPECT_TRUE(isSameSubtitlePath(QStringLiteral("/v//a/../a.zh.srt"), QStringLiteral("/v/a.zh.srt")));
  EXPECT_FALSE(isSameSubtitlePath(QStringLiteral("/v/A.zh.srt"), QStringLiteral("/v/a.zh.srt")));
  // Only a file recorded as the app's export, named after the video, is the app's own.
  const OwnExportCheck recorded = [](const QString &path) { return !path.contains(QStringLiteral("user")); };
  const QString video = QStringLiteral("/v/Movie.mkv");
  struct OwnCase {
    const char *path;
    bool own;
  };
  // Both conditions are needed. /v/Other.zh.srt is recorded but named after another video, and
  // /user/Movie.zh.srt has the right name but no record. A copy number such as "(2)" is allowed
  // between name and language, while "(x)" is not a number and makes it a different name.
  for (const OwnCase &c : {OwnCase{"/v/Movie.zh.srt", true}, OwnCase{"/data/subtitles/Movie.zh.srt", true},
                           OwnCase{"/data/subtitles/Movie (2).zh.srt", true}, OwnCase{"/v/Other.zh.srt", false},
                           OwnCase{"/v/Movie (x).zh.srt", false}, OwnCase{"/user/Movie.zh.srt", false}}) {
    EXPECT_EQ(isOwnChineseExport(QString::fromLatin1(c.path), video, recorded), c.own) << c.path;
  }
  // Without a check function no file counts as the app's own.
  EXPECT_FALSE(isOwnChineseExport(QStringLiteral("/v/Movie.zh.srt"), video, {}));
}

class ScriptedPicker final : public SubtitleFilePicker {
 public:
  // What the next pick returns; nullopt plays a dismissed dialog.
  std::optional<QString> answer;
  QCoro::Task<std::optional<QString>> pickSubtitleFile() override { co_return answer; }
};

TEST(SubtitleImport, CopiesUnderAFreeNameAndRefusesOtherFiles) {
  QTemporaryDir source;
  QTemporaryDir storage;
  const QString destination = storage.filePath(QStringLiteral("subtitles"));
  ScriptedPicker picker;
  // Captures by reference, so each call uses the answer set just before it.
  const auto import = [&] { return awaitTask(importLocalSubtitle(destination, picker)); };

  picker.answer = std::nullopt;
  // Dismissing the picker is a success without a value, so callers must check both levels before
  // they use the file.
  const auto cancelled = import();
  ASSERT_TRUE(cancelled.isSuccess());
  EXPECT_FALSE(cancelled.value().has_value());

  // The content is the SRT text used elsewhere; the extension alone causes the refusal.
  picker.answer = writeFile(source.filePath(QStringLiteral("movie.txt")), kSrt);
  auto refused = import();
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.error()->code(), AppErrorCode::fileOpenUnavailable);
  EXPECT_EQ(refused.error()->message(), QStringLiteral("只支持 SRT、ASS、SSA、VTT、SUB 字幕文件"));

  picker.answer = source.filePath(QStringLiteral("gone.srt"));
  refused = import();
  ASSERT_TRUE(refused.isFailure());
  EXPECT_EQ(refused.error()->message(), QStringLiteral("选中的字幕文件已经不存在"));

  QDir().mkpath(destination);
  writeFile(QDir(destination).filePath(QStringLiteral("Movie.SRT")), "old");
  writeFile(QDir(destination).filePath(QStringLiteral("Movie (1).SRT")), "old");
  picker.answer = writeFile(source.filePath(QStringLiteral("Movie.SRT")), kSrt);
  const auto copied = import();
  ASSERT_TRUE(copied.isSuccess());
  ASSERT_TRUE(copied.value().has_value());
  // The file on disk gets the free number, while the name stays the one the user picked.
  EXPECT_EQ(copied.value()->path, QDir(destination).filePath(QStringLiteral("Movie (2).SRT")));
  EXPECT_EQ(copied.value()->name, QStringLiteral("Movie.SRT"));
  QFile copy(copied.value()->path);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), kSrt);

  picker.answer = writeFile(source.filePath(QStringLiteral("movie.sub")), "{1}{2}x");
  const auto sub = import();
  ASSERT_TRUE(sub.isSuccess());
  // No file of that name is in the folder yet, so the copy keeps its name without a number.
  EXPECT_EQ(sub.value()->path, QDir(destination).filePath(QStringLiteral("movie.sub")));

  // A file already in the folder is returned as it is, without a copy.
  picker.answer = QDir(destination).filePath(QStringLiteral("Movie (1).SRT"));
  const auto inPlace = import();
  ASSERT_TRUE(inPlace.isSuccess());
  EXPECT_EQ(inPlace.value()->path, QDir(destination).filePath(QStringLiteral("Movie (1).SRT")));
  EXPECT_FALSE(QFileInfo::exists(QDir(destination).filePath(QStringLiteral("Movie (1) (1).SRT"))));

  // A destination that cannot be made fails with the import's own text.
  const QString blocker = writeFile(storage.filePath(QStringLiteral("file")), "x");
  // The source still exists after the earlier import, so only the destination can fail: no folder
  // can be made below a regular file.
  picker.answer = source.filePath(QStringLiteral("Movie.SRT"));
  const auto failed = awaitTask(importLocalSubtitle(blocker + QStringLiteral("/sub"), picker));
  ASSERT_TRUE(failed.isFailure());
  EXPECT_EQ(failed.error()->message(), QStringLiteral("选择字幕文件失败"));
}

// The real dialog: its filter and accept label, a typed file name accepted, and a dismissal.
TEST(SubtitleImport, QtPickerDrivesTheRealDialog) {
  QTemporaryDir dir;
  const QString picked = writeFile(dir.filePath(QStringLiteral("Movie.en.srt")), kSrt);
  QtSubtitleFilePicker picker;
  QString seenFilter;
  QString seenAccept;
  const auto driveDialog = [&](bool accept) {
    // Has to be queued before the pick starts, because the test then waits inside the pick and
    // only the event loop can reach the dialog. accept is captured by value, as the parameter is
    // gone when the timer fires.
    QTimer::singleShot(0, [&, accept] {
      auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
      // The dialog may not be the active modal widget, so it is then looked up by object name
      // among the visible windows.
      if (!dialog) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
          if (w->objectName() == QStringLiteral("subtitleFileDialog") && w->isVisible()) {
            dialog = qobject_cast<QFileDialog *>(w);
          }
        }
      }
      ASSERT_NE(dialog, nullptr);
      // Stored while the dialog is open and compared after the pick has returned.
      seenFilter = dialog->nameFilters().join(u';');
      seenAccept = dialog->labelText(QFileDialog::Accept);
      if (accept) {
        // As a user would: type the name, then press the button that carries the accept label.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(picked);
        QPushButton *button = nullptr;
        for (QAbstractButton *b : dialog->findChild<QDialogButtonBox *>()->buttons()) {
          if (b->text() == QStringLiteral("选择字幕")) {
            button = qobject_cast<QPushButton *>(b);
          }
        }
        ASSERT_NE(button, nullptr);
        button->click();
      } else {
        dialog->reject();
      }
    });
  };
  driveDialog(true);
  const std::optional<QString> chosen = awaitTask(picker.pickSubtitleFile());
  ASSERT_TRUE(chosen.has_value());
  // Canonical paths are compared, so a temporary folder reached through a link still matches.
  EXPECT_EQ(QFileInfo(*chosen).canonicalFilePath(), QFileInfo(picked).canonicalFilePath());
  EXPECT_EQ(seenFilter, QStringLiteral("字幕文件 (*.srt *.ass *.ssa *.vtt *.sub)"));
  EXPECT_EQ(seenAccept, QStringLiteral("选择字幕"));
  driveDialog(false);
  EXPECT_FALSE(awaitTask(picker.pickSubtitleFile()).has_value());
}

}  // namespace
}  // namespace ovra
