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
#   app/core                     1  configuration, logging, errors, JSON, API client, storage, analytics,
#                                   the service container and detached work, the app lifecycle and
#                                   the native-call channel
#   app/data                     2  the SQLite layer (over core's ports), the settings repository and the
#                                   providers of the services below the shell
#   app/shell                    3  bootstrap, router, theme and kit, shared views, the feature hooks
#   app/account                  4  the features, each above the ones it uses
#   app/downloads                5
#   app/resources, app/subtitles 6
#   app/growth, app/player       7
#   app/messages, app/subtitles_ai  8
#   app (app_module, app_boot)   9  the module entry, which installs every feature
#
# The shape of a feature. A feature folder app/<feature>/ that has a domain/ folder holds three parts:
#   domain/                  services, records, repositories and their providers. Never includes a ui/
#                            folder, the shell (app/shell/), a feature's module header or a Qt Widgets
#                            header: a domain runs without the widgets.
#   ui/                      pages, views and models. Never includes another feature's ui/.
#   <feature>_module.h/.cpp  the feature's one install entry and its UI-level hooks.
# From outside such a feature only its domain/ headers and its <feature>_module.h may be included. A
# feature without a domain/ folder keeps its old layout and is not held to these rules yet. A break of
# these rules is reported like an upward include and may be listed among the known ones below.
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
set(floor_app/subtitles 6)
set(floor_app/growth 7)
set(floor_app/player 7)
set(floor_app/messages 8)
set(floor_app/subtitles_ai 8)
set(floor_app 9)

# The includes that run up today (or break a feature's shape), each "<file>|<included path>" (a Qt header
# as "<file>|<QWidget>") with the reason it is still here. Each goes away with the reshaping that removes
# it; none may be added.
set(known_upward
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

# The Qt Widgets headers of the tree (and every <QtWidgets/...>, <QtSvgWidgets/...>, <QtOpenGLWidgets/...>
# form); a domain file includes none of them.
set(widgets_headers
  QAbstractButton QAbstractItemView QAbstractScrollArea QApplication QBoxLayout QCheckBox QDialog
  QFileDialog QFrame QGraphicsDropShadowEffect QGraphicsEffect QGraphicsOpacityEffect QGridLayout
  QHBoxLayout QLabel QLayout QLineEdit QListView QMenu QOpenGLWidget QPlainTextEdit QProgressBar
  QPushButton QScrollArea QScrollBar QSizePolicy QSlider QStackedLayout QStackedWidget QStyle
  QStyleFactory QStyleOption QStyleOptionSlider QStyledItemDelegate QSvgWidget QToolButton QToolTip
  QVBoxLayout QWidget)

# The features that have the new shape: app/<feature>/ with a domain/ folder.
set(shaped_features "")
file(GLOB app_folders RELATIVE "${SOURCE_DIR}/app" LIST_DIRECTORIES true "${SOURCE_DIR}/app/*")
foreach(folder IN LISTS app_folders)
  if(NOT folder MATCHES "^(core|data|shell)$" AND IS_DIRECTORY "${SOURCE_DIR}/app/${folder}/domain")
    list(APPEND shaped_features "${folder}")
  endif()
endforeach()

# The part of a shaped feature a path lies in: "<feature>;domain", "<feature>;ui", "<feature>;module"
# or "<feature>;other"; empty for a path outside every shaped feature.
function(feature_part_of path out)
  set(part "")
  if(path MATCHES "^app/([^/]+)/(.+)$" AND CMAKE_MATCH_1 IN_LIST shaped_features)
    set(feature "${CMAKE_MATCH_1}")
    set(rest "${CMAKE_MATCH_2}")
    if(rest MATCHES "^domain/")
      set(part "${feature};domain")
    elseif(rest MATCHES "^ui/")
      set(part "${feature};ui")
    elseif(rest MATCHES "^${feature}_module\\.(h|cpp)$")
      set(part "${feature};module")
    else()
      set(part "${feature};other")
    endif()
  endif()
  set(${out} "${part}" PARENT_SCOPE)
endfunction()

# Why an include breaks the shape of the features, or empty: `source` includes `included` (a quoted path,
# or the name inside <...> when `angled`).
function(shape_break source included angled out)
  set(reason "")
  feature_part_of("${source}" from)
  set(from_feature "")
  set(from_part "")
  if(from)
    list(GET from 0 from_feature)
    list(GET from 1 from_part)
  endif()
  if(angled)
    if(from_part STREQUAL "domain" AND (included IN_LIST widgets_headers OR included MATCHES "^Qt(Svg|OpenGL)?Widgets(/|$)"))
      set(reason "a domain file includes the Qt Widgets header <${included}>")
    endif()
    set(${out} "${reason}" PARENT_SCOPE)
    return()
  endif()
  # (A match's groups are read in a nested if: the arguments of an if are expanded before it matches.)
  if(from_part STREQUAL "domain")
    if(included MATCHES "^app/shell/")
      set(reason "a domain file includes the shell")
    elseif(included MATCHES "^app/(.+/)?ui/")
      set(reason "a domain file includes a ui/ folder")
    elseif(included MATCHES "^app/([^/]+)/([^/]+)$")
      if(CMAKE_MATCH_2 STREQUAL "${CMAKE_MATCH_1}_module.h")
        set(reason "a domain file includes a feature's module header")
      endif()
    endif()
  elseif(from_part STREQUAL "ui" AND included MATCHES "^app/([^/]+)/ui/")
    set(to_feature "${CMAKE_MATCH_1}")
    if(NOT to_feature STREQUAL from_feature AND NOT to_feature MATCHES "^(core|data|shell)$")
      set(reason "a feature's ui/ includes another feature's ui/")
    endif()
  endif()
  if(NOT reason)
    feature_part_of("${included}" to)
    if(to)
      list(GET to 0 to_feature)
      list(GET to 1 to_part)
      if(NOT to_feature STREQUAL from_feature AND NOT to_part MATCHES "^(domain|module)$")
        set(reason "from outside app/${to_feature}/ only its domain/ headers and ${to_feature}_module.h may be included")
      endif()
    endif()
  endif()
  set(${out} "${reason}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES false
  "${SOURCE_DIR}/embedding/*.h" "${SOURCE_DIR}/embedding/*.cpp"
  "${SOURCE_DIR}/host/*.h" "${SOURCE_DIR}/host/*.cpp"
  "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
list(SORT sources)

set(failures "")
set(known_seen "")
set(upward_count 0)
set(shape_count 0)
foreach(source IN LISTS sources)
  room_of("${source}" from)
  if(NOT DEFINED floor_${from})
    string(APPEND failures "  ${source}: its folder has no floor in ${CMAKE_CURRENT_LIST_FILE}\n")
    continue()
  endif()
  string(REGEX MATCH "^[^/]+" from_tower "${from}")
  feature_part_of("${source}" source_part)
  if(source_part MATCHES ";domain$")
    # A domain file's angled includes are read too, for the widgets headers.
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  else()
    file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  endif()
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(included "${CMAKE_MATCH_1}")
      shape_break("${source}" "${included}" TRUE reason)
      if(reason)
        math(EXPR shape_count "${shape_count} + 1")
        set(pair "${source}|<${included}>")
        if(pair IN_LIST known_upward)
          list(APPEND known_seen "${pair}")
        else()
          string(APPEND failures "  ${source} includes <${included}>: ${reason}\n")
        endif()
      endif()
      continue()
    endif()
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    if(included MATCHES "^(support|tests)/")
      string(APPEND failures "  ${source} includes test support ${included}\n")
      continue()
    endif()
    set(pair "${source}|${included}")
    room_of("${included}" to)
    # A path of no room (moc output, a file beside the includer) stays where it is.
    string(REGEX MATCH "^[^/]+" to_tower "${to}")
    set(allowed FALSE)
    if(to STREQUAL "" OR to STREQUAL from OR to STREQUAL "embedding")
      set(allowed TRUE)
    elseif(to_tower STREQUAL from_tower AND DEFINED floor_${to})
      if(${floor_${to}} LESS ${floor_${from}})
        set(allowed TRUE)
      endif()
    endif()
    if(allowed)
      # Down the floors or in its own room: it may still break the shape of a feature.
      shape_break("${source}" "${included}" FALSE reason)
      if(reason)
        math(EXPR shape_count "${shape_count} + 1")
        if(pair IN_LIST known_upward)
          list(APPEND known_seen "${pair}")
        else()
          string(APPEND failures "  ${source} includes ${included}: ${reason}\n")
        endif()
      endif()
      continue()
    endif()
    math(EXPR upward_count "${upward_count} + 1")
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
list(JOIN shaped_features ", " shaped_text)
message(STATUS "include floors: ${file_count} files, ${upward_count} upward includes, ${shape_count} breaks of the "
               "features' shape (features with the shape: ${shaped_text}), ${known_count} of them known")
if(failures)
  message(FATAL_ERROR "include floors: includes that run up the floors, across the deliverables or against "
                      "the shape of a feature:\n${failures}")
endif()
