# One internal subsystem = one module: an OBJECT library (<name>_obj) and a
# static library <name> built from it that links its dependencies, so that a
# subsystem and its tests build alone. All modules' objects are also combined
# into rook_core (tests, tools, benchmarks) and the shared library.
include(GoogleTest)
set_property(GLOBAL PROPERTY ROOK_MODULES "")
set_property(GLOBAL PROPERTY ROOK_MODULE_LIBS "")

# rook_add_module(<name> SOURCES ... [DEPS <modules>] [LIBS <external libs>])
function(rook_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;LIBS" ${ARGN})
  add_library(${name}_obj OBJECT ${M_SOURCES})
  target_include_directories(${name}_obj PUBLIC
    ${PROJECT_SOURCE_DIR}/include
    ${PROJECT_SOURCE_DIR}/src)
  # Dependencies bring their include dirs and system libraries along.
  target_link_libraries(${name}_obj PUBLIC ${M_DEPS})
  if(M_LIBS)
    target_link_libraries(${name}_obj PUBLIC ${M_LIBS})
  endif()
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${name} PUBLIC
    $<TARGET_PROPERTY:${name}_obj,INTERFACE_INCLUDE_DIRECTORIES>)
  target_link_libraries(${name} PUBLIC ${M_DEPS} ${M_LIBS})
  set_property(GLOBAL APPEND PROPERTY ROOK_MODULES ${name})
  set_property(GLOBAL APPEND PROPERTY ROOK_MODULE_LIBS ${M_LIBS})
endfunction()

# rook_add_test(<name> SOURCES ... LIBS ... [LABELS ...])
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
