# Configures and builds the receiver's library against the interface board
# (ROOK_FEED_BOARD=net) in a tree of its own, then checks what a host without
# the card gets: the board exports every call board_sdk.h declares and nothing
# else (none of the simulated board's control interface), and the receiver's
# library needs that board, not the simulated one. Run by ctest with
# -DSOURCE_DIR, -DBINARY_DIR, -DGENERATOR, -DC_COMPILER, -DCXX_COMPILER, -DNM
# and -DREADELF.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Debug -DROOK_FEED_BOARD=net
    -DROOK_BUILD_TESTS=OFF -DROOK_BUILD_TOOLS=OFF -DROOK_BUILD_BENCH=OFF
    -DROOK_BUILD_EXAMPLES=OFF -DROOK_BUILD_PYTHON=OFF -DROOK_SANITIZE=
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the build against the interface board does not configure")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target rook_cffex_md rook_board_net -j 4
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the build against the interface board does not compile or link")
endif()

function(one_file var pattern)
  file(GLOB found ${BINARY_DIR}/${pattern})
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one ${pattern} in ${BINARY_DIR}, found: ${found}")
  endif()
  set(${var} ${found} PARENT_SCOPE)
endfunction()
one_file(board "sdk/netboard/librook_board_net.so.*.*.*")
one_file(receiver "src/api/librook_cffex_md.so.*.*.*")

# Every call our declarations name, the SDK's and the board's own.
file(READ ${SOURCE_DIR}/sdk/include/board_sdk.h header)
string(REGEX MATCHALL "(enyx_hw|rook_board)_[a-z0-9_]+\\(" declared "${header}")
string(REPLACE "(" "" declared "${declared}")
list(REMOVE_DUPLICATES declared)
list(LENGTH declared declared_count)
if(declared_count LESS 30)
  message(FATAL_ERROR "read only ${declared_count} calls from board_sdk.h: ${declared}")
endif()

execute_process(COMMAND ${NM} -D --defined-only --demangle ${board}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE listed)
if(NOT listed EQUAL 0)
  message(FATAL_ERROR "${NM} cannot read ${board}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
set(foreign "")
foreach(line ${lines})
  # "<address> <type> <name>"; the name may hold spaces once demangled.
  string(REGEX REPLACE "^[0-9a-f]* *[A-Za-z] " "" name "${line}")
  list(APPEND exported "${name}")
  if(NOT name MATCHES "^(enyx_hw|rook_board)_[a-z0-9_]+$")
    list(APPEND foreign "${name}")
  endif()
endforeach()
if(foreign)
  string(REPLACE ";" "\n  " foreign "${foreign}")
  message(FATAL_ERROR "librook_board_net.so exports more than the board's calls:\n  ${foreign}")
endif()
foreach(call ${declared})
  if(NOT call IN_LIST exported)
    message(FATAL_ERROR "librook_board_net.so does not export ${call}, which board_sdk.h declares")
  endif()
endforeach()

execute_process(COMMAND ${READELF} -d ${receiver} OUTPUT_VARIABLE dynamic RESULT_VARIABLE read)
if(NOT read EQUAL 0)
  message(FATAL_ERROR "${READELF} cannot read ${receiver}")
endif()
if(NOT dynamic MATCHES "\\(NEEDED\\)[^\n]*\\[librook_board_net\\.so\\.")
  message(FATAL_ERROR "the receiver's library built with ROOK_FEED_BOARD=net does not need librook_board_net.so:\n${dynamic}")
endif()
if(dynamic MATCHES "librook_board_sim")
  message(FATAL_ERROR "the receiver's library built with ROOK_FEED_BOARD=net needs the simulated board:\n${dynamic}")
endif()
message(STATUS "librook_board_net.so exports the ${declared_count} calls of board_sdk.h and nothing else; the receiver needs it, not the simulated board")
