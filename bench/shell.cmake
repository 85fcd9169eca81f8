# App shell: the navigation panel's update for one change of a 10,000-task list.
ovra_add_bench(shell_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp
  LIBS app_shell Qt6::Widgets)
