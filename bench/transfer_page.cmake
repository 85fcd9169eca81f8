# The transfer page over 10,000 tasks on a real database: time to the first painted rows, memory after
# loading, and the UI thread under 1,000 progress changes a second for 30 s (database writes, then the
# model alone). A program that prints its figures, not a microbenchmark.
if(TARGET app_downloads_ui)
  add_executable(transfer_page_bench ${CMAKE_CURRENT_LIST_DIR}/downloads/transfer_page_bench.cpp)
  set_target_properties(transfer_page_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(transfer_page_bench PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(transfer_page_bench PRIVATE app_downloads_ui app_downloads_domain app_data app_core Qt6::Widgets)
endif()
