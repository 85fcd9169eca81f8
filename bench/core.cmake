# Core services: redaction of a typical log line and a lenient JSON model parse.
ovra_add_bench(core_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_bench.cpp LIBS app_core)
