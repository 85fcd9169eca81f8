# Resources: a sync of 10,000 service resources into an empty and into a full store, magnet links found
# in a mebibyte of text, and a pasted link to a saved resource (cache hit against a loopback seeder).
ovra_add_bench(resources_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_bench.cpp
  LIBS app_resources_domain app_resources_domain app_data app_core_net app_core test_fake_service test_clock Qt6::Core)
target_compile_options(resources_bench PRIVATE -Wno-subobject-linkage)

if(TARGET test_engine_channel)
  ovra_add_bench(resources_import_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_import_bench.cpp
    LIBS app_resources_domain app_resources_domain app_downloads_domain app_shell app_core_config app_data app_core_net app_core
         test_engine_channel test_fake_service Qt6::Core)
  target_compile_options(resources_import_bench PRIVATE -Wno-subobject-linkage)
endif()
