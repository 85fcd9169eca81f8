#pragma once

// One include for page authors: the theme, tones, icons and every shared view of the kit.

#include "app/shell/ui/action_row.h"
#include "app/shell/ui/app_bar.h"
#include "app/shell/ui/app_bar_buttons.h"
#include "app/shell/ui/app_card.h"
#include "app/shell/ui/app_icon.h"
#include "app/shell/ui/app_icon_ref.h"
#include "app/shell/ui/app_style.h"
#include "app/shell/ui/app_switch.h"
#include "app/shell/ui/chips.h"
#include "app/shell/ui/kit_support.h"
#include "app/shell/ui/magnet_glyph.h"
#include "app/shell/ui/pill_button.h"
#include "app/shell/ui/placeholders.h"
#include "app/shell/ui/pager_bar.h"
#include "app/shell/ui/progress_and_tabs.h"
#include "app/shell/ui/select_chip.h"
#include "app/shell/ui/theme.h"
#include "app/shell/ui/tone_tiles.h"
#include "app/shell/ui/tones.h"
#include "app/shell/ui/view_error.h"
