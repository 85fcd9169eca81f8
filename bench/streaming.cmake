# 边下边播 latency: play and seek to a frame, and stalls, over the engine's local stream from a capped
# loopback seeder, against the physical limit and torrent order. Run it with bench/run_streaming_bench.sh;
# it is never part of the tests.
if(TARGET app_player_domain AND TARGET test_engine_channel AND TARGET test_swarm)
  ovra_add_bench(streaming_latency_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/streaming_latency.cpp
    LIBS app_player_domain app_player_ui test_engine_channel test_swarm ovra_torrent ovra_engine Qt6::Widgets)
endif()
