#include "host/window/process_identity.h"

#include <QCoreApplication>

namespace ovra {

void applyProcessIdentity() {
  QCoreApplication::setApplicationName(QString::fromLatin1(kProcessApplicationName));
  // Left empty on purpose: a non-empty organization would add a folder level and move every path.
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QString());
}

}  // namespace ovra
