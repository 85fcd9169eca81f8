# Rights: a fresh entitlements computation over 200 stored packs, a plain call answered from the cache,
# and the capacity usage of 1,000 resources.
ovra_add_bench(rights_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rights_bench.cpp
  LIBS app_account_domain app_resources_domain app_data app_core_config app_core_net app_core test_clock Qt6::Core)
target_compile_options(rights_bench PRIVATE -Wno-subobject-linkage)
