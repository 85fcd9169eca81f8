#include "app/subtitles_ai/domain/models/package_extract_job.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <memory>

namespace ovra {

QCoro::Task<ExtractOutcome> extractPackageInBackground(QString archivePath, ArchiveKind kind, QString folder,
                                                       std::function<bool(const QString &)> accept,
                                                       std::function<void(double)> progress, ExtractLimits limits) {
  // Progress crosses back to this thread through a receiver that lives as long as this call.
  auto receiver = std::make_shared<QObject>();
  QPointer<QObject> target = receiver.get();
  auto report = std::make_shared<std::function<void(double)>>(std::move(progress));
  QFuture<ExtractOutcome> future = QtConcurrent::run([=] {
    return extractFlattened(archivePath, kind, folder, accept, limits, [target, report](int written, int kept) {
      const double fraction = kept > 0 ? double(written) / double(kept) : 1.0;
      QMetaObject::invokeMethod(
          target,
          [report, fraction] {
            if (*report) {
              (*report)(fraction);
            }
          },
          Qt::QueuedConnection);
    });
  });
  ExtractOutcome outcome = co_await future;
  // Reports still queued are delivered before the caller goes on.
  QCoreApplication::sendPostedEvents(receiver.get());
  co_return outcome;
}

}  // namespace ovra
