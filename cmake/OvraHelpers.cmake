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

# ovra_feature_domain(<name> SOURCES ... LIBS ...): a feature's domain library (its API clients, records,
# repositories, services and their providers), made like ovra_app_library. A domain never reaches the
# widgets: the configure fails when Qt6::Widgets is anywhere in the library's link closure, directly or
# through another library. The check runs once, at the end of the top directory, when every target the
# libraries name has been defined.
function(ovra_feature_domain name)
  ovra_app_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY OVRA_FEATURE_DOMAINS ${name})
  get_property(scheduled GLOBAL PROPERTY OVRA_FEATURE_DOMAIN_CHECK_SCHEDULED)
  if(NOT scheduled)
    set_property(GLOBAL PROPERTY OVRA_FEATURE_DOMAIN_CHECK_SCHEDULED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ovra_check_feature_domains)
  endif()
endfunction()

# The libraries a link entry names: the entry itself, or the names inside a generator expression
# ($<LINK_ONLY:Qt6::Core>, $<$<CONFIG:Debug>:x>); the markers CMake adds around entries linked from
# another directory (::@(...)) name nothing.
function(_ovra_link_entry_names entry out)
  set(names "")
  if(entry MATCHES "^::@")
    # nothing
  elseif(entry MATCHES "\\$<")
    string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" tokens "${entry}")
    foreach(token IN LISTS tokens)
      if(TARGET "${token}")
        list(APPEND names "${token}")
      endif()
    endforeach()
  else()
    string(REGEX REPLACE "::@\\(.*\\)$" "" entry "${entry}")
    list(APPEND names "${entry}")
  endif()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The chain of libraries from <target> to Qt6::Widgets ("a;b;Qt6::Widgets"), or empty when the target's
# link closure (LINK_LIBRARIES and INTERFACE_LINK_LIBRARIES, followed through every library and alias; of
# a shared library only what it hands on, INTERFACE_LINK_LIBRARIES) does not hold it.
function(ovra_widgets_link_chain target out)
  set(queue "${target}")
  set(seen "${target}")
  string(MAKE_C_IDENTIFIER "${target}" key)
  set(chain_${key} "${target}")
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "${current}" key)
    set(chain "${chain_${key}}")
    set(real "${current}")
    if(TARGET "${current}")
      get_target_property(aliased "${current}" ALIASED_TARGET)
      if(aliased)
        set(real "${aliased}")
      endif()
    endif()
    if(real MATCHES "^Qt[0-9]*::Widgets$")
      set(${out} "${chain}" PARENT_SCOPE)
      return()
    endif()
    if(NOT TARGET "${real}")
      continue()
    endif()
    # A shared library's own (private) links stay inside it: only what it hands on counts.
    set(properties LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(type "${real}" TYPE)
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      set(properties INTERFACE_LINK_LIBRARIES)
    endif()
    set(entries "")
    foreach(property IN LISTS properties)
      get_target_property(values "${real}" ${property})
      if(values)
        list(APPEND entries ${values})
      endif()
    endforeach()
    foreach(entry IN LISTS entries)
      _ovra_link_entry_names("${entry}" names)
      foreach(dependency IN LISTS names)
        if(dependency IN_LIST seen)
          continue()
        endif()
        list(APPEND seen "${dependency}")
        list(APPEND queue "${dependency}")
        string(MAKE_C_IDENTIFIER "${dependency}" dependency_key)
        set(chain_${dependency_key} "${chain};${dependency}")
      endforeach()
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Fails the configure, naming the chain, for every domain library whose link closure holds Qt Widgets.
function(ovra_check_feature_domains)
  get_property(domains GLOBAL PROPERTY OVRA_FEATURE_DOMAINS)
  set(failures "")
  foreach(domain IN LISTS domains)
    ovra_widgets_link_chain(${domain} chain)
    if(chain)
      list(JOIN chain " -> " text)
      string(APPEND failures "  ${text}\n")
    endif()
  endforeach()
  if(failures)
    message(FATAL_ERROR "A feature's domain library links Qt Widgets (directly or through another library); "
      "widget code belongs in the feature's ui/ library:\n${failures}")
  endif()
endfunction()

# Where the AddressSanitizer flavour puts the library its test processes preload (tests/sanitizers).
set(OVRA_KEEP_LOADED_DIR ${CMAKE_BINARY_DIR}/tests/sanitizers)

# ovra_add_test(<name> SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one GoogleTest executable.
# View tests run on the offscreen platform; time is pinned to one zone. Each test ends with the work it
# left to the event loop delivered (tests/support/environment/posted_work.cpp; a no-op in a binary that
# has no QCoreApplication).
function(ovra_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} test_pinned_environment test_posted_work GTest::gtest
    GTest::gmock)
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
    # Libraries loaded at run time stay loaded until exit (tests/sanitizers/keep_loaded.c). The preload
    # comes before the sanitizer's runtime in the list of libraries, which the runtime would refuse; the
    # preload only replaces dlclose, so the order does not matter to it.
    list(APPEND env LD_PRELOAD=${OVRA_KEEP_LOADED_DIR}/libkeep_loaded.so ASAN_OPTIONS=verify_asan_link_order=0)
    add_dependencies(${name} keep_loaded)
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
