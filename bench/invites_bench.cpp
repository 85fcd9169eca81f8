// Sharing the invite poster of a 60-character link: rendering the poster at pixel ratio 3, encoding it as
// PNG and writing the file, as one share does before the share dialog opens. Reports the PNG's size.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "app/growth/ui/invites/invite_poster.h"
#include "app/growth/ui/invites/invite_poster_share.h"

namespace {

QApplication &invitesBenchApp() {
  static int argc = 1;
  static char name[] = "invites_bench";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

void BM_ShareInvitePoster(benchmark::State &state) {
  invitesBenchApp();
  const QString link = QStringLiteral("https://web.orvane.test/i/") + QStringLiteral("K9X2M7QW").repeated(5).left(34);
  QTemporaryDir folder;
  ovra::InvitePoster poster(QStringLiteral("K9X2M7QW"), link, QStringLiteral("web.orvane.test"), 320);
  poster.adjustSize();
  qint64 bytes = 0;
  for (auto _ : state) {
    const QByteArray png = ovra::renderPosterPng(&poster);
    benchmark::DoNotOptimize(ovra::writeInvitePoster(png, QStringLiteral("K9X2M7QW"), folder.path()));
    bytes = png.size();
  }
  state.counters["png_bytes"] = double(bytes);
  state.counters["link_chars"] = double(link.size());
}
BENCHMARK(BM_ShareInvitePoster)->Unit(benchmark::kMillisecond);

}  // namespace
