/*
 * Holds the two fixed lists of event names and property keys and answers whether a given text is
 * in them. The comparison is exact and case-sensitive, so "Page_View" is refused although
 * "page_view" is listed. A new event or property has to be added to its list before the checks let
 * it through.
 */
#include "app/core/analytics/analytics_catalog.h"

#include <QStringList>

namespace ovra {

const QStringList &allowedEventNames() {
  // Built once on the first call, even if several threads arrive together, and kept until the
  // program ends, so the returned reference can be held.
  static const QStringList names = {
      QStringLiteral("app_start"),       QStringLiteral("app_open"),
      QStringLiteral("app_heartbeat"),   QStringLiteral("app_close"),
      QStringLiteral("page_view"),       QStringLiteral("login"),
      QStringLiteral("logout"),          QStringLiteral("register"),
      QStringLiteral("resource_add"),    QStringLiteral("resource_parse_failed"),
      QStringLiteral("task_create"),     QStringLiteral("task_pause"),
      QStringLiteral("task_resume"),     QStringLiteral("task_delete"),
      QStringLiteral("task_complete"),   QStringLiteral("task_fail"),
      QStringLiteral("play_start"),      QStringLiteral("play_pause"),
      QStringLiteral("play_stop"),       QStringLiteral("play_heartbeat"),
      QStringLiteral("play_error"),      QStringLiteral("subtitle_select"),
      QStringLiteral("vault_enter"),     QStringLiteral("vault_exit"),
      QStringLiteral("ad_start"),        QStringLiteral("ad_reward"),
      QStringLiteral("membership_view"), QStringLiteral("capacity_view"),
      QStringLiteral("page_load_error"), QStringLiteral("database_error"),
      QStringLiteral("player_error"),    QStringLiteral("download_error"),
  };
  return names;
}

const QStringList &allowedPropertyKeys() {
  // Only keys are listed. Nothing here looks at the values, so a permitted key says nothing about
  // what is stored under it.
  static const QStringList keys = {
      QStringLiteral("route"),       QStringLiteral("tab"),         QStringLiteral("source"),
      QStringLiteral("resource_id"), QStringLiteral("file_count"),  QStringLiteral("file_index"),
      QStringLiteral("file_type"),   QStringLiteral("task_count"),  QStringLiteral("bytes"),
      QStringLiteral("seconds"),     QStringLiteral("status"),      QStringLiteral("error_code"),
      QStringLiteral("protocol"),    QStringLiteral("priority"),    QStringLiteral("position"),
      QStringLiteral("language"),    QStringLiteral("provider"),    QStringLiteral("channel"),
      QStringLiteral("placement"),   QStringLiteral("kind"),        QStringLiteral("count"),
      QStringLiteral("network"),     QStringLiteral("duration_ms"),
  };
  return keys;
}

// Searching with a view needs no temporary QString. An empty name is refused, since no entry is
// empty.
bool isAllowedEventName(QStringView name) { return allowedEventNames().contains(name, Qt::CaseSensitive); }

// The two lists are separate: "route" passes here but is no event name, and "task_create" is the
// reverse.
bool isAllowedPropertyKey(QStringView key) { return allowedPropertyKeys().contains(key, Qt::CaseSensitive); }

}  // namespace ovra
