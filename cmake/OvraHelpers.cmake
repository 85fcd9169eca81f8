# Small helpers shared by every CMakeLists.txt of the tree.

# ovra_add_subdirs(<dir>...): adds each listed sub-folder that has a CMakeLists.txt.
function(ovra_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# ovra_app_library(<name> SOURCES ... LIBS ...): one static library per app folder, compiled to be
# linked into the app module (position independent, hidden symbols).
function(ovra_app_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY OVRA_APP_LIBRARIES ${name})
endfunction()

# ovra_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one GoogleTest executable.
# View tests run on the offscreen platform; time is pinned to one zone.
function(ovra_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_pinned_environment GTest::gtest GTest::gmock)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # Parameterised cases are named by their suffix, not by a dump of the parameter's bytes.
    NO_PRETTY_VALUES
    TEST_LIST ${name}_TESTS)
  # List-valued properties do not survive the discovery script's quoting (everything after the first
  # entry is lost), so they are set by a small script that ctest runs after the discovered tests exist.
  set(env QT_QPA_PLATFORM=offscreen TZ=Asia/Shanghai LC_ALL=C.UTF-8
      OVRA_SOURCE_DIR=${PROJECT_SOURCE_DIR} OVRA_BINARY_DIR=${CMAKE_BINARY_DIR})
  if(OVRA_ASAN)
    # Leaks inside Qt, D-Bus, fontconfig and the like are theirs to keep until exit; programs the tests
    # start (the host under a real display) inherit the same list.
    list(APPEND env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/lsan_suppressions.txt:print_suppressions=0)
  endif()
  # End-to-end tests share one X display and find their window by its title: one at a time.
  set(lock "")
  if("e2e" IN_LIST ARG_LABELS)
    set(lock "RESOURCE_LOCK x_display")
  endif()
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS \"${ARG_LABELS}\" TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT \"${env}\" ${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()
