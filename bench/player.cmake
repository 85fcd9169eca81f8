# Player latency: open → first frame drawn by the video view, seeks → next frame, and a route push →
# first frame, on generated 1080p files, each iteration beside one of the mpv command-line player. Run it
# with bench/run_player_bench.sh; it is never part of the tests.
if(TARGET app_player_ui AND TARGET test_player_downloads)
  ovra_add_bench(player_latency_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_latency.cpp ${CMAKE_CURRENT_LIST_DIR}/mpv_reference_player.cpp
    LIBS app_player_ui test_player_downloads app_shell Qt6::Widgets Qt6::OpenGLWidgets Qt6::Network)
endif()
