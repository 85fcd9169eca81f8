/*
 * Turns a refresh status into text: a switch gives the bare name and toString() puts the type name
 * before it.
 */
#include "app/core/net/session_refresh_status.h"

namespace ovra {

QString sessionRefreshStatusName(SessionRefreshStatus status) {
  switch (status) {
    case SessionRefreshStatus::refreshed:
      return QStringLiteral("refreshed");
    case SessionRefreshStatus::expired:
      return QStringLiteral("expired");
    case SessionRefreshStatus::offline:
      return QStringLiteral("offline");
    case SessionRefreshStatus::none:
      return QStringLiteral("none");
  }
  // Reached only by a value outside the enumerators, such as one made by a cast.
  return QStringLiteral("none");
}

QString toString(SessionRefreshStatus status) {
  return QStringLiteral("SessionRefreshStatus.") + sessionRefreshStatusName(status);
}

}  // namespace ovra
