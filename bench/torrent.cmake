# Torrent throughput: engine vs a bare library pair vs qbittorrent-nox on one loopback seeder.
# Run it with bench/run_torrent_bench.sh; it is never part of the tests.
if(TARGET ovra_torrent AND TARGET test_swarm)
  ovra_add_bench(torrent_throughput_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/torrent_throughput.cpp
    LIBS ovra_torrent ovra_engine test_swarm Qt6::Core Qt6::Network)
endif()
