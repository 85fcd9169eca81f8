#pragma once

#include <QString>

namespace ovra {

// The kinds of announcement of the welfare centre; the notice overlay picks its icon and colours by it.
enum class WelfareNoticeKind { reward, info, error };

// The stage of the watch-ad flow: moved by the flow, shown by the watch-ad card.
enum class WelfareStage { idle, loading, showing, verifying, success, failed };

// One announcement over the welfare centre; the newest replaces the one shown.
struct WelfareNotice {
  QString title;
  QString subtitle;
  WelfareNoticeKind kind = WelfareNoticeKind::info;
  int amount = 0;  // crystals; 0 shows none

  bool operator==(const WelfareNotice &) const = default;
};

}  // namespace ovra
