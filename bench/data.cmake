# Database benchmarks: bulk task writes in one transaction against one statement each, and how soon a
# watched query sees a committed write.
ovra_add_bench(data_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/data/database_bench.cpp
  LIBS app_data Qt6::Core)
