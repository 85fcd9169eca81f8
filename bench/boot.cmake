# The app's start with 10,000 tasks and 10,000 resources beside the start with an empty profile: time to
# the shell, the download scheduler and the transfer page's rows, resident memory and processor time at
# 10 s. A program that prints its figures (each start a fresh process), not a microbenchmark.
get_property(OVRA_BOOT_BENCH_APP_LIBS GLOBAL PROPERTY OVRA_APP_LIBRARIES)
if(TARGET test_engine_channel AND TARGET test_fake_service AND TARGET app_downloads_ui)
  add_executable(boot_bench ${CMAKE_CURRENT_LIST_DIR}/boot_bench.cpp)
  set_target_properties(boot_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(boot_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(boot_bench PRIVATE app_boot ${OVRA_BOOT_BENCH_APP_LIBS} test_fake_service test_engine_channel
                        ovra_embedding Qt6::Widgets)
endif()
