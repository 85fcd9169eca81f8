# Invites: sharing the poster of a 60-character link (render at pixel ratio 3, PNG, file write).
if(TARGET app_growth)
  ovra_add_bench(invites_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/invites_bench.cpp
    LIBS app_growth Qt6::Widgets)
endif()
