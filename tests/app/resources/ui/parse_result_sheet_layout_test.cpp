// The parse-result sheet as the app shows it: opened over a window while the link is still parsing, then
// grown to the result. Its rows must get their full height (no overlap, no clipped text).

#include "app/core/signal_wait.h"
#include "app/resources/ui/clipboard/resource_files_sheet.h"
#include "app/shell/notice/app_sheet.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

namespace ovra {
namespace {

ResourceFolder crowdedFolderForSheet(int count) {
  ResourceFolder folder;
  folder.detail.resource.id = QStringLiteral("r1");
  folder.detail.resource.name = QStringLiteral("一个名字非常非常长的资源合集 ").repeated(6);
  for (int i = 0; i < count; ++i) {
    const QString name =
        QStringLiteral("第%1集 ").arg(i + 1) + QStringLiteral("很长的文件名").repeated(20) + QStringLiteral(".mkv");
    folder.detail.files.push_back(ResourceFile::forTorrentFile("r1", i, name, 1'600'000'000, std::nullopt));
  }
  return folder;
}

bool waitForSheet(const std::function<bool()> &pred) { return testing::waitUntil(pred, 5000); }

// Every visible widget in the list gets at least its minimum height and none overlaps the next one.
void expectRowsApart(QWidget *list) {
  QWidget *previous = nullptr;
  for (QObject *child : list->children()) {
    auto *row = qobject_cast<QWidget *>(child);
    if (!row || row->isHidden()) continue;
    EXPECT_GE(row->height(), row->minimumSizeHint().height()) << "a squashed row";
    if (previous) {
      EXPECT_LE(previous->geometry().bottom(), row->geometry().top()) << "rows overlap";
    }
    previous = row;
  }
}

TEST(ParseResultSheetLayout, GrowsToTheResultAfterOpeningWhileParsing) {
  for (const QSize windowSize : {QSize(1360, 800), QSize(760, 560)}) {
    SCOPED_TRACE(windowSize.height());
    QWidget window;
    window.resize(windowSize);
    window.show();
    QTimer gate;
    gate.setSingleShot(true);
    ResourceFilesSheetActions actions;
    actions.importMagnet = [&gate](QString, std::chrono::milliseconds,
                                   ParseProgressCallback) -> QCoro::Task<Result<ResourceFolder>> {
      co_await nextSignal(&gate, &QTimer::timeout);
      co_return Success(crowdedFolderForSheet(40));
    };
    auto *sheet =
        new ResourceFilesSheet(QStringLiteral("magnet:?xt=urn:btih:%1").arg(QString(40, QLatin1Char('a'))), actions);
    auto *overlay = new AppSheetOverlay(&window, sheet);
    QCoreApplication::processEvents();
    const int parsingHeight = sheet->height();

    gate.start(0);
    ASSERT_TRUE(waitForSheet([&] { return sheet->state().result().has_value(); }));
    QWidget *list = nullptr;
    ASSERT_TRUE(waitForSheet([&] {
      list = sheet->findChild<QWidget *>(QStringLiteral("parse_preview_list"));
      return list && list->isVisible() && sheet->height() > parsingHeight;
    })) << "the sheet kept the height it had while parsing";
    QCoreApplication::processEvents();

    EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height());
    EXPECT_LE(sheet->height(), window.height());
    EXPECT_EQ(sheet->geometry().bottom(), overlay->rect().bottom()) << "the sheet sits at the bottom";
    expectRowsApart(list);
    auto *save = sheet->findChild<QWidget *>(QStringLiteral("parse_result_save"));
    ASSERT_NE(save, nullptr);
    EXPECT_LE(save->mapTo(sheet, QPoint(0, save->height())).y(), sheet->height()) << "the save button is cut off";
    // Long names stay on one line, shortened, with the whole name at hand.
    auto *name = sheet->findChild<QLabel *>(QStringLiteral("parse_result_name"));
    ASSERT_NE(name, nullptr);
    EXPECT_LE(name->width(), sheet->width());
    EXPECT_EQ(name->toolTip(), sheet->state().result()->detail.resource.name);
  }
}

}  // namespace
}  // namespace ovra
