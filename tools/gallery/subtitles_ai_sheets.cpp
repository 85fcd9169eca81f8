// The AI subtitle views: the "字幕生成中…" badge over a video, and the subtitle panel's AI row in states
// that the real controllers publish on this device.
#include "app/player/ui/subtitle_translate_row.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_chunks.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_controller.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_engine.h"
#include "app/subtitles_ai/domain/asr/subtitle_asr_products.h"
#include "app/subtitles_ai/domain/file_fingerprint.h"
#include "app/subtitles_ai/domain/mt/subtitle_mt_controller.h"
#include "app/subtitles_ai/ui/asr_generating_badge.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_rule.h"
#include "app/subtitles_ai/ui/subtitle_ai_row_view.h"
#include "embedding/binary_messenger.h"
#include "support/fake_service/await_task.h"
#include "tools/gallery/gallery_registry.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace ovra::subtitles_ai_sheets {

namespace {

using namespace std::chrono_literals;

// Builds the gallery pages for the AI subtitle views on a black ground. The badge page brings one
// controller into a recognising state. The states page collects rows from controllers that have
// run, from products restored from disk and from states filled in by hand, then makes one view for
// each row. Controller tasks are awaited to their end before a state is read or published.
QWidget *blackPage() {
  auto *page = new QWidget;
  page->setAutoFillBackground(true);
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, Qt::black);
  page->setPalette(palette);
  return page;
}

// A scratch folder with a small file that stands for the video, kept for the life of the gallery.
QString scratchVideo() {
  static QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("movie.mkv"));
  QFile file(path);
  // The file is written on the first call only; later calls find it and return the same path, so
  // both pages work on one video.
  if (!file.exists() && file.open(QIODevice::WriteOnly)) {
    file.write("gallery video");
  }
  return path;
}

QWidget *badge() {
  // A light frame of video behind the badge, so its translucent pill is seen as it is over a film.
  auto *page = blackPage();
  QPalette palette = page->palette();
  palette.setColor(QPalette::Window, QColor(0x8a, 0x9b, 0xae));
  page->setPalette(palette);
  // The page is the controller's parent, so the controller lives as long as the badge that watches
  // it.
  auto *controller = new SubtitleAsrController(page);
  const QString video = scratchVideo();
  // The task is awaited to its end before publish is called, so states from its own run cannot
  // overwrite the one set below. It runs on the same video path that the badge is given.
  testing::awaitTask(controller->generate([] { return true; }, 60s, true, QStringLiteral("u"), video, false));
  SubtitleAsrState recognising;
  recognising.stage = SubtitleAsrStage::recognizing;
  recognising.progress = 0.3;
  controller->publish(recognising);
  auto *column = new QVBoxLayout(page);
  auto *b = new AsrGeneratingBadge(controller, video, page);
  column->addWidget(b, 0, Qt::AlignHCenter | Qt::AlignTop);
  column->addStretch(1);
  return page;
}

QWidget *states() {
  auto *page = blackPage();
  auto *column = new QVBoxLayout(page);
  column->setSpacing(0);
  const QString video = scratchVideo();
  // Rows are kept by value because the controllers they come from are locals and are gone when the
  // function returns. The views are made from the rows alone.
  std::vector<SubtitleTranslateRow> rows;
  // Takes the inputs by copy and sets the two flags that all rows here share. The rule may return
  // no row for some inputs, and then nothing is added.
  auto add = [&](SubtitleRowInputs inputs) {
    inputs.signedIn = true;
    inputs.complete = true;
    if (auto row = subtitleRowFor(inputs)) {
      rows.push_back(*row);
    }
  };
  // Generation on a device whose recogniser does not answer: "unsupported device".
  BinaryMessengerPair pair;
  static QTemporaryDir unsupportedRoot;
  SubtitleAsrController::Services services;
  services.subtitleMtDir = unsupportedRoot.filePath(QStringLiteral("subtitle_mt"));
  services.engine = std::make_shared<SubtitleAsrEngine>(pair.appSide());
  SubtitleAsrController asr(services);
  // Untouched inputs give the row as it stands before any generation or translation.
  SubtitleRowInputs none;
  add(none);
  testing::awaitTask(asr.generate([] { return true; }, 60s, true, QStringLiteral("u"), video, false));
  SubtitleRowInputs unsupported;
  // Read after the task has ended, so this is the outcome of the run and not a state on the way.
  unsupported.generationOnFile = asr.state();
  add(unsupported);
  // Products of earlier runs restored by a real controller: a run that stopped part-way, and a finished
  // export of an older generation.
  static QTemporaryDir products;
  // The chunk writer, the exporter and both restoring controllers must use this same root, or the
  // controllers would find nothing to restore.
  const QString productsRoot = products.filePath(QStringLiteral("subtitle_mt"));
  SubtitleAsrController::Services restoring;
  restoring.subtitleMtDir = productsRoot;
  restoring.subtitlesDir = products.filePath(QStringLiteral("subtitles"));
  restoring.config = [] {
    return RemoteConfig::fromResponse(nlohmann::json{{"values", {{"subtitle.translate.enabled", true}}}});
  };
  const QString partialVideo = products.filePath(QStringLiteral("partial.mkv"));
  const QString exportedVideo = products.filePath(QStringLiteral("exported.mkv"));
  for (const QString &path : {partialVideo, exportedVideo}) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
      // Each file holds its own path as its content, so the two differ in bytes as well as in name
      // and are not taken for the same video.
      f.write(path.toUtf8());
    }
  }
  // Comes from the same config function that the controllers get, so the model key the chunk is
  // written with is the one a controller with this config works out.
  const SubtitleAsrConfig asrConfig = SubtitleAsrConfig::fromConfig(restoring.config());
  // Writes a single window, from 0 to 120000 ms, while attachFile below is told the video lasts
  // 300 s. With 180 s not covered, the run counts as stopped part-way. The segment from 1 s to 3 s
  // matches the 2000 ms noted for its language.
  SubtitleAsrChunks(productsRoot)
      .write(fileFingerprintNow(partialVideo), 0,
             AsrWindowResult{0,
                             120000,
                             {AsrSegment{1s, 3s, QStringLiteral("hello there"), QStringLiteral("en")}},
                             {{QStringLiteral("en"), 2000}}},
             asrConfig.modelKey());
  SubtitleAsrController partial(restoring);
  // Attached only after the chunk is on disk, since the controller learns of the earlier run from
  // the files it finds.
  testing::awaitTask(partial.attachFile(300s, partialVideo));
  SubtitleRowInputs resumable;
  resumable.generationOnFile = partial.state();
  add(resumable);
  SubtitleMtCache exportRecord{QDir(productsRoot)};
  // The products object is a temporary that is gone after this statement, so the controller below
  // can learn of the export only from what was left in the folders.
  SubtitleAsrProducts(productsRoot, QDir(restoring.subtitlesDir), exportRecord, AppLogger(QStringLiteral("gallery")))
      .exportTrack(exportedVideo, {SubtitleCue{1s, 3s, QStringLiteral("hello there"), QStringLiteral("你好")}});
  SubtitleAsrController exported(restoring);
  testing::awaitTask(exported.attachFile(300s, exportedVideo));
  SubtitleRowInputs offered;
  offered.generationOnFile = exported.state();
  add(offered);
  // Translation of a track without configured packages.
  static QTemporaryDir dir;
  const QString srt = dir.filePath(QStringLiteral("movie.en.srt"));
  QFile file(srt);
  if (file.open(QIODevice::WriteOnly)) {
    file.write("1\n00:00:01,000 --> 00:00:02,000\nhello there\n");
    // The file object lives until the function ends, so it is closed here to flush the text before
    // translateTrack reads it.
    file.close();
  }
  // The config turns translation on but names no packages, so the run ends for want of a model and
  // not because the feature is off.
  SubtitleMtController mt(QDir(dir.filePath(QStringLiteral("subtitle_mt"))), nullptr, [] {
    return RemoteConfig::fromResponse(nlohmann::json{{"values", {{"subtitle.translate.enabled", true}}}});
  });
  SubtitleTrack track;
  track.id = QStringLiteral("local:") + srt;
  track.path = srt;
  track.language = QStringLiteral("en");
  SubtitleRowInputs idle;
  // A source without any translation state gives the row that stands before a translation is
  // started.
  idle.hasSource = true;
  add(idle);
  testing::awaitTask(
      mt.translateTrack([] { return true; }, true, std::nullopt, track, QStringLiteral("u"), video, false));
  SubtitleRowInputs unavailable;
  unavailable.hasSource = true;
  unavailable.translationOnFile = mt.state();
  add(unavailable);
  // The working and finished states the controllers publish while a run goes on.
  for (double progress : {0.12, 0.64}) {
    SubtitleTranslateState working;
    // The two values fall on either side of 0.5: 0.12 shows the model being prepared and 0.64 the
    // translation itself.
    working.stage = progress < 0.5 ? SubtitleTranslateStage::preparingModel : SubtitleTranslateStage::translating;
    working.progress = progress;
    SubtitleRowInputs inputs;
    inputs.hasSource = true;
    inputs.translationOnFile = working;
    add(inputs);
  }
  SubtitleTranslateState ready;
  ready.stage = SubtitleTranslateStage::ready;
  // Only the path is set for the row; no translated file is written.
  ready.outputPath = dir.filePath(QStringLiteral("movie.zh.srt"));
  ready.sourceLanguage = QStringLiteral("en");
  SubtitleRowInputs done;
  done.hasSource = true;
  done.translationOnFile = ready;
  add(done);
  // Views are made after all rows are collected, so they appear in the order of the add calls, at
  // most nine of them.
  for (const SubtitleTranslateRow &r : rows) {
    auto *view = new SubtitleAiRowView(r, {});
    view->setMaximumWidth(440);
    column->addWidget(view);
  }
  column->addStretch(1);
  return page;
}

}  // namespace

OVRA_GALLERY_PAGE("ai_subtitle_badge", [] { return badge(); });
OVRA_GALLERY_PAGE("ai_subtitle_states", [] { return states(); });

}  // namespace ovra::subtitles_ai_sheets
