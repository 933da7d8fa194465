# Configures and builds the library against the vendor SDK's stand-in
# (sdk/vendor-standin) in a tree of its own, so that a call renamed on our
# side and not in the vendor's SDK fails the suite rather than the first
# build on a host with the card. Run by ctest with -DSOURCE_DIR, -DBINARY_DIR,
# -DGENERATOR, -DC_COMPILER and -DCXX_COMPILER.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=Debug
    -DROOK_WITH_VENDOR_SDK=ON -DROOK_VENDOR_SDK_STANDIN=ON
    -DROOK_BUILD_TESTS=OFF -DROOK_BUILD_TOOLS=OFF -DROOK_BUILD_BENCH=OFF
    -DROOK_BUILD_EXAMPLES=OFF -DROOK_SANITIZE=
  RESULT_VARIABLE configured)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "the build against the vendor SDK's stand-in does not configure")
endif()
# The shared library links with --no-undefined: every SDK call the access
# classes make must exist in the stand-in.
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target rook_cffex_md -j 4
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the build against the vendor SDK's stand-in does not compile or link")
endif()
