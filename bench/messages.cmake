# Messages: rendering a 2,000-line body, a sync and read of a page of 50 messages, and the SHA-256 of a
# 256 MiB update package.
ovra_add_bench(messages_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/messages_bench.cpp
  LIBS app_messages_ui app_messages_ui app_data app_core_net app_core test_fake_service test_clock Qt6::Widgets)
target_compile_options(messages_bench PRIVATE -Wno-subobject-linkage)
