#pragma once

#include "app/subtitles_ai/domain/models/model_package_files.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

namespace ovra {

// Unpacks on a pool thread (a package can be large; the UI must keep painting) and reports progress,
// as files written ÷ files kept, back on the calling thread.
QCoro::Task<ExtractOutcome> extractPackageInBackground(QString archivePath, ArchiveKind kind, QString folder,
                                                       std::function<bool(const QString &)> accept,
                                                       std::function<void(double)> progress, ExtractLimits limits = {});

}  // namespace ovra
