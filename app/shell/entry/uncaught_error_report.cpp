/*
 * Writes one warning line for an exception, rethrowing it to reach its what() text; other types
 * give "unknown", and a null pointer leaves the summary empty.
 */
#include "app/shell/entry/uncaught_error_report.h"

#include <QDebug>

namespace ovra::entry_detail {

void reportUncaught(std::exception_ptr error, const QString& stackTrace, const QString& source)
{
    QString summary;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        summary = QString::fromUtf8(e.what());
    } catch (...) {
        summary = QStringLiteral("unknown");
    }
    Q_UNUSED(stackTrace);
    qWarning().noquote() << QStringLiteral("uncaught error(%1)").arg(source) << summary;
}

} // namespace ovra::entry_detail
