# Analytics: storing 10,000 events one by one, then uploading them in batches to the fake service.
ovra_add_bench(analytics_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/analytics_bench.cpp
  LIBS app_core_analytics app_data test_clock test_fake_service Qt6::Core)
