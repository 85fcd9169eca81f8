# Resource screens: the cloud page's first paint over a store of 10,000 resources, and the folder page of
# one resource with 10,000 files (first paint, a full scroll frame by frame, kind-filter and sort switches).
ovra_add_bench(resources_screens_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/resources_screens_bench.cpp
  LIBS app_resources app_resources_ui app_resources_domain app_resources_domain app_resources_domain
       app_shell app_data app_core_net app_core Qt6::Widgets)
target_compile_options(resources_screens_bench PRIVATE -Wno-subobject-linkage)
