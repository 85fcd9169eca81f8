# Downloads: the engine-event path over 10,000 task rows and a scheduler pass over them.
if(TARGET app_downloads)
  ovra_add_bench(downloads_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/downloads/downloads_bench.cpp
    LIBS app_downloads app_data app_core Qt6::Core)
endif()
