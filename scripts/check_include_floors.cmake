# Include-direction check: every #include "<path>" in embedding/, host/ and app/ must go down the floors
# below or stay in its own room. Run from the tree's root as
#   cmake -DSOURCE_DIR=. -P scripts/check_include_floors.cmake
# ctest runs it as the test "include_floors" (label "layout"). It prints every include that runs up or
# sideways and fails on any that is not in the list of known ones below, and on a listed one that no
# longer exists (so the list only shrinks).
#
# The floors. A room may include its own files, the embedding layer (the ground both deliverables stand
# on), and the rooms of its own deliverable on a lower floor; never the other deliverable, never a room on
# its own floor or above, and no product file includes test support. A new folder must be given a floor
# here before its files pass.
#   embedding                    0  the UI-embedding layer and the torrent channel's protocol names
#   host/torrent                 1  the engine and its channel host
#   host/window                  2  ovra's window and plug-in registration
#   app/core                     1  configuration, logging, errors, JSON, API client, storage, analytics
#   app/data                     2  the SQLite layer (over core's ports)
#   app/shell                    3  bootstrap, container, router, theme and kit, shared views
#   app/account                  4  the features, each above the ones it uses
#   app/downloads                5
#   app/resources                6
#   app/growth, app/player       7
#   app/messages, app/subtitles_ai  8
#   app (app_module, app_boot)   9  the module entry, which installs every feature
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  set(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

set(floor_embedding 0)
set(floor_host/torrent 1)
set(floor_host/window 2)
set(floor_app/core 1)
set(floor_app/data 2)
set(floor_app/shell 3)
set(floor_app/account 4)
set(floor_app/downloads 5)
set(floor_app/resources 6)
set(floor_app/growth 7)
set(floor_app/player 7)
set(floor_app/messages 8)
set(floor_app/subtitles_ai 8)
set(floor_app 9)

# The includes that run up today, each "<file>|<included path>" with the reason it is still here. Each
# goes away with the reshaping that removes it; none may be added.
set(known_upward
  # core's analytics repository over the data layer's DAO: a concrete class core's uploader and store
  # hold, not yet behind a port.
  "app/core/analytics/analytics_repository.cpp|app/data/daos/analytics_dao.h"
  # account shows the growth level on its header; growth in turn reads the current user.
  "app/account/pages/account_screen_hooks.cpp|app/growth/domain/core/growth_providers.h"
  # rights compute capacity usage over resources' records and follow resources' capacity summary, while
  # resources use the rights through downloads.
  "app/account/rights/capacity_service.cpp|app/resources/domain/store/resource.h"
  "app/account/views/rights_feeds.cpp|app/resources/domain/import/resource_service_providers.h"
  # downloads' acceleration calls growth's speed-stone service directly instead of through a provider.
  "app/downloads/acceleration/acceleration_cards.cpp|app/growth/domain/crystals/speed_stone_api.h"
  "app/downloads/acceleration/acceleration_chip.cpp|app/growth/domain/crystals/speed_stone_error_message.h"
  # the player page hosts the AI subtitle row and installs the AI subtitle controllers itself.
  "app/player/page/player_ai_subtitle_state.cpp|app/subtitles_ai/subtitle_asr_controller.h"
  "app/player/page/player_ai_subtitle_state.cpp|app/subtitles_ai/subtitle_mt_controller.h"
  "app/player/page/player_subtitle_binding.cpp|app/subtitles_ai/subtitle_asr_controller.h"
  "app/player/page/player_subtitle_binding.cpp|app/subtitles_ai/ui/asr_generating_badge.h"
  "app/player/page/player_subtitle_binding.cpp|app/subtitles_ai/subtitle_mt_controller.h"
  "app/player/page/player_subtitle_providers.cpp|app/subtitles_ai/subtitle_ai_providers.h"
  "app/player/page/player_subtitle_providers.h|app/subtitles_ai/subtitle_asr_controller.h"
  "app/player/page/player_subtitle_providers.h|app/subtitles_ai/subtitle_mt_controller.h"
  "app/player/page/player_subtitle_state.cpp|app/subtitles_ai/subtitle_asr_controller.h"
  "app/player/page/player_subtitle_state.cpp|app/subtitles_ai/subtitle_mt_controller.h"
  "app/player/page/subtitle_translate_row.h|app/subtitles_ai/subtitle_ai_states.h"
)

# The room of a path relative to the root: embedding, host/<part>, app/<part>, or app for the files
# directly in app/. Empty for a path outside the three.
function(room_of path out)
  set(room "")
  if(path MATCHES "^embedding/")
    set(room "embedding")
  elseif(path MATCHES "^(host|app)/([^/]+)/")
    set(room "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  elseif(path MATCHES "^app/[^/]+$")
    set(room "app")
  endif()
  set(${out} "${room}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/embedding/*.h" "${SOURCE_DIR}/embedding/*.cpp"
  "${SOURCE_DIR}/host/*.h" "${SOURCE_DIR}/host/*.cpp"
  "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
list(SORT sources)

set(failures "")
set(known_seen "")
set(upward_count 0)
foreach(source IN LISTS sources)
  room_of("${source}" from)
  if(NOT DEFINED floor_${from})
    string(APPEND failures "  ${source}: its folder has no floor in ${CMAKE_CURRENT_LIST_FILE}\n")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" from_tower "${from}")
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(included MATCHES "^(support|tests)/")
      string(APPEND failures "  ${source} includes test support ${included}\n")
      continue()
    endif()
    room_of("${included}" to)
    # A path of no room (moc output, a file beside the includer) stays where it is.
    if(to STREQUAL "" OR to STREQUAL from OR to STREQUAL "embedding")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" to_tower "${to}")
    if(to_tower STREQUAL from_tower AND DEFINED floor_${to} AND ${floor_${to}} LESS ${floor_${from}})
      continue()
    endif()
    math(EXPR upward_count "${upward_count} + 1")
    set(pair "${source}|${included}")
    if(pair IN_LIST known_upward)
      list(APPEND known_seen "${pair}")
    elseif(NOT to_tower STREQUAL from_tower)
      string(APPEND failures "  ${source} includes ${included}: host and app meet only over the channels\n")
    else()
      string(APPEND failures "  ${source} (${from}, floor ${floor_${from}}) includes ${included} (${to}, floor ${floor_${to}})\n")
    endif()
  endforeach()
endforeach()

foreach(pair IN LISTS known_upward)
  if(NOT pair IN_LIST known_seen)
    string(APPEND failures "  ${pair}: listed as a known upward include but gone; remove it from the list\n")
  endif()
endforeach()

list(LENGTH sources file_count)
list(LENGTH known_seen known_count)
message(STATUS "include floors: ${file_count} files, ${upward_count} upward includes, ${known_count} of them known")
if(failures)
  message(FATAL_ERROR "include floors: includes that run up the floors or across the deliverables:\n${failures}")
endif()
