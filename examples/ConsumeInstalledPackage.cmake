# Stages the package, builds the example against it twice (CMake package and
# pkg-config) and runs it briefly on a generated day. Run with cmake -P; see
# examples/CMakeLists.txt for the variables.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${STAGE})
set(prefix ${STAGE}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --component rook_cffex_md --prefix ${prefix})

# Only the package's own files are staged.
file(GLOB_RECURSE staged RELATIVE ${prefix} ${prefix}/*)
foreach(f ${staged})
  if(NOT f MATCHES "^(include/rook/|lib[^/]*/(.*/)?(librook_cffex_md|librook_board_sim|librook_board_net|cmake/rook_cffex_md/|pkgconfig/rook_cffex_md.pc))")
    message(FATAL_ERROR "unexpected file in the package: ${f}")
  endif()
endforeach()

# 1. CMake: find_package from the staged prefix.
set(flags "")
if(CONSUMER_FLAGS)
  set(flags -DCMAKE_CXX_FLAGS=${CONSUMER_FLAGS} -DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_FLAGS})
endif()
run(${CMAKE_COMMAND} -S ${EXAMPLE_SOURCE} -B ${STAGE}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} ${flags})
run(${CMAKE_COMMAND} --build ${STAGE}/build)

# 2. pkg-config: the same source with the flags the .pc file gives.
if(PKG_CONFIG)
  file(GLOB pc_file ${prefix}/lib*/pkgconfig/rook_cffex_md.pc ${prefix}/lib*/*/pkgconfig/rook_cffex_md.pc)
  get_filename_component(pc_dir "${pc_file}" DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs rook_cffex_md)
  string(STRIP "${run_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra UNIX_COMMAND "${CONSUMER_FLAGS}")
  string(REGEX REPLACE "^-L" "" libdir "${pc_flags}")
  list(FILTER libdir INCLUDE REGEX "^-L")
  list(TRANSFORM libdir REPLACE "^-L" "-Wl,-rpath,")
  run(${CXX} -std=c++20 -Wall -Wextra -Werror ${extra} ${EXAMPLE_SOURCE}/main.cpp ${pc_flags}
      ${libdir} -o ${STAGE}/rook-top-of-book-pc)
endif()

# 3. Run it: both receivers start on the simulated board, poll, and stop.
if(FEEDGEN)
  set(day ${STAGE}/day)
  run(${FEEDGEN} --out ${day} --datagrams 50 --channel 0:all:recv --channel 1:IF:recv)
  foreach(app ${STAGE}/build/rook-top-of-book ${STAGE}/rook-top-of-book-pc)
    if(EXISTS ${app})
      run(${app} ${day}/ch0.ini ${day}/ch1.ini --seconds 0.2)
      if(NOT run_output MATCHES "instruments, [0-9]+ updates.*\nstopped\n$")
        message(FATAL_ERROR "${app} did not stop cleanly:\n${run_output}")
      endif()
    endif()
  endforeach()
endif()
message(STATUS "the example builds and runs against the installed package")
