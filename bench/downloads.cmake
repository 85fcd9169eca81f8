# Downloads: the engine-event path over 10,000 task rows and a scheduler pass over them; and 256 MiB from a
# loopback seeder through the whole downloads core against the engine's channel API alone.
if(TARGET app_downloads_domain AND TARGET app_resources_domain)
  ovra_add_bench(downloads_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloads/downloads_bench.cpp
    LIBS app_downloads_domain app_resources_domain app_data app_core Qt6::Core)
  if(TARGET ovra_torrent AND TARGET test_swarm)
    # A program of its own (not Google Benchmark): each run is a whole download.
    add_executable(downloads_throughput_bench ${CMAKE_CURRENT_LIST_DIR}/downloads/downloads_throughput.cpp)
    set_target_properties(downloads_throughput_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    target_include_directories(downloads_throughput_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(downloads_throughput_bench PRIVATE app_downloads_domain app_resources_domain app_data app_core
                          ovra_torrent ovra_engine test_swarm Qt6::Core)
  endif()
endif()
