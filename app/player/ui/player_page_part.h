#pragma once

#include "app/player/ui/player_page_env.h"
#include "app/player/ui/player_page_fields.h"

namespace ovra {

class PlayerPageState;
class PageTimedPauses;

// One responsibility of a player page's state (opening, gestures, following the stream), working on the
// state's fields. It lives inside the state: a coroutine of it that finds the state gone after an await
// (its QPointer is null) touches nothing of either.
class PlayerPagePart {
 public:
  PlayerPagePart(PlayerPageState &page, PlayerPageFields &fields, const PlayerPageEnv &env, const bool &mounted,
                 PageTimedPauses &pauses)
      : page_(page), f_(fields), env_(env), mounted_(mounted), pauses_(pauses) {}
  PlayerPagePart(const PlayerPagePart &) = default;

 protected:
  // One changed() of the page.
  void update() const;

  PlayerPageState &page_;
  PlayerPageFields &f_;
  const PlayerPageEnv &env_;
  const bool &mounted_;
  PageTimedPauses &pauses_;
};

}  // namespace ovra
