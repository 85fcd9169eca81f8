# Growth: the welfare centre built from warm values with 100 tasks in four groups, and rebuilt after the
# task list changes.
if(TARGET app_growth AND TARGET test_fake_service)
  ovra_add_bench(growth_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/growth_bench.cpp
    LIBS app_growth app_growth_domain app_growth app_shell test_fake_service test_clock Qt6::Widgets)
endif()
