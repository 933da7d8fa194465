# One internal subsystem = one module: an OBJECT library (<name>_obj) and a
# static library <name> built from it that links its dependencies, so that a
# subsystem and its tests build alone. All modules' objects are also combined
# into rook_core (tests, tools, benchmarks) and the shared library.
#
# A module sees its own headers, those of the modules it declares (with theirs,
# which their headers include) and the public headers, nothing else: its include
# root is a folder of the build tree that holds one link, <folder> -> src/<folder>,
# so the code keeps writing "feed/FieldCodec.h" while an undeclared module's
# folder is simply not there. tests/modules checks that this holds.
include(GoogleTest)
set_property(GLOBAL PROPERTY ROOK_MODULES "")
set_property(GLOBAL PROPERTY ROOK_MODULE_LIBS "")
set_property(GLOBAL PROPERTY ROOK_MODULE_ROOTS "")
set(ROOK_MODULE_ROOTS_DIR ${PROJECT_BINARY_DIR}/module_roots)

# The include root of module <name>, whose folder is the current source dir.
function(rook_module_root name out)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(root ${ROOK_MODULE_ROOTS_DIR}/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC RESULT failed)
  if(failed)
    message(FATAL_ERROR "cannot link ${root}/${folder} to ${CMAKE_CURRENT_SOURCE_DIR}: ${failed}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ROOK_MODULE_ROOTS ${root})
  set(${out} ${root} PARENT_SCOPE)
endfunction()

# rook_add_module(<name> SOURCES ... [DEPS <modules>] [LIBS <external libs>])
# rook_add_module(<name> HEADER_ONLY [DEPS <modules>])
# LIBS are linked, but their include directories stay with the module.
function(rook_add_module name)
  cmake_parse_arguments(M "HEADER_ONLY" "" "SOURCES;DEPS;LIBS" ${ARGN})
  rook_module_root(${name} root)
  if(M_HEADER_ONLY)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${root} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  add_library(${name}_obj OBJECT ${M_SOURCES})
  target_include_directories(${name}_obj PUBLIC ${root} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name}_obj PUBLIC ${M_DEPS} PRIVATE ${M_LIBS})
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC ${root} ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ROOK_MODULES ${name})
  set_property(GLOBAL APPEND PROPERTY ROOK_MODULE_LIBS ${M_LIBS})
endfunction()

# rook_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
# A test sees the headers of what it links (internals included) and tests/.
function(rook_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${T_LABELS}")
endfunction()

# rook_skip_suite(<name> <reason>...): a suite that this configuration cannot
# build says so now and, as a skipped test <name>, in every test run.
function(rook_skip_suite name)
  string(JOIN "" reason ${ARGN})
  message(STATUS "${name} skipped: ${reason}")
  if(ROOK_BUILD_TESTS)
    add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
  endif()
endfunction()
