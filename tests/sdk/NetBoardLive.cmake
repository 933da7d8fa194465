# The receiver's library built against the interface board (the tree
# NetBoardBuild.cmake made) takes a generated day off lo in a private network
# namespace: the example application, compiled against that library, delivers
# every record of the day. Both feed lines are loopback addresses. Run by
# ctest with -DSOURCE_DIR, -DBINARY_DIR (the interface board's tree), -DSTAGE,
# -DCXX_COMPILER, -DFEEDGEN and -DSEND.
cmake_minimum_required(VERSION 3.25)
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

execute_process(COMMAND unshare -n true RESULT_VARIABLE private)
if(NOT private EQUAL 0)
  message("skipped: no private network namespace (unshare -n)")
  return()
endif()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(libdir ${BINARY_DIR}/src/api)
set(app ${STAGE}/rook-top-of-book)
run(${CXX_COMPILER} -std=c++20 -Wall -Wextra -Werror
    ${SOURCE_DIR}/examples/top_of_book/main.cpp -I${SOURCE_DIR}/include
    -L${libdir} -lrook_cffex_md -Wl,-rpath,${libdir} -o ${app})

set(day ${STAGE}/day)
run(${FEEDGEN} --out ${day} --datagrams 50 --channel 0:all:recv --channel 1:IF:recv
    --line-a 127.0.0.2:127.0.0.1:40001 --line-b 127.0.0.3:127.0.0.1:40002)
# The manager reads its feed off lo.
file(READ ${day}/ch0.ini manager)
string(REPLACE "[config]\n" "[config]\nfeed_interface=lo\n" manager "${manager}")
file(WRITE ${day}/ch0.ini "${manager}")

run(unshare -n sh ${SOURCE_DIR}/tests/sdk/NetBoardLive.sh ${app} ${SEND} ${day})

file(STRINGS ${day}/expected.csv expected)
list(LENGTH expected rows)
math(EXPR records "${rows} - 1")
file(READ ${day}/app.out output)
if(NOT output MATCHES "([0-9]+) instruments, ([0-9]+) updates[^\n]*\nstopped\n$")
  message(FATAL_ERROR "the application did not stop cleanly:\n${output}")
endif()
if(NOT CMAKE_MATCH_2 EQUAL records)
  message(FATAL_ERROR "the day has ${records} records, the application had ${CMAKE_MATCH_2} updates:\n${output}")
endif()
message(STATUS "the receiver on the interface board delivered the day's ${records} records off lo")
