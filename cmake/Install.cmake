# Installation of what an application builds against: the shared library (with
# its SONAME), the public headers, an exported CMake package and a pkg-config
# file. Everything here belongs to the install component "rook_cffex_md", so
#   cmake --install <build> --component rook_cffex_md --prefix <dir>
# stages just the package.
if(NOT TARGET rook_cffex_md)
  return()
endif()
include(CMakePackageConfigHelpers)

set(ROOK_PACKAGE_COMPONENT rook_cffex_md)
set(ROOK_PACKAGE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/rook_cffex_md)

# The library finds the card's SDK library next to itself wherever it is installed.
set_target_properties(rook_cffex_md PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS rook_cffex_md EXPORT rook_cffex_mdTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT ${ROOK_PACKAGE_COMPONENT}
    NAMELINK_COMPONENT ${ROOK_PACKAGE_COMPONENT}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# Without the card one of our boards stands in for the SDK: the interface board
# (what a host without the card deploys) or the simulated one, whichever the
# library links (ROOK_FEED_BOARD); it needs that one at run time, and the
# export names it as the library's private dependency. Both are installed.
if(NOT ROOK_WITH_VENDOR_SDK AND TARGET rook_board_sim AND TARGET rook_board_net)
  # The simulated board's control interface is for this tree's tests and
  # tools, not for applications: the installed package does not offer its
  # headers. Neither board offers a link name: applications link the receiver.
  install(TARGETS rook_board_sim rook_board_net EXPORT rook_cffex_mdTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT ${ROOK_PACKAGE_COMPONENT}
      NAMELINK_SKIP)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/rook
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT ${ROOK_PACKAGE_COMPONENT})

install(EXPORT rook_cffex_mdTargets
  NAMESPACE rook_cffex_md::
  DESTINATION ${ROOK_PACKAGE_CMAKE_DIR}
  COMPONENT ${ROOK_PACKAGE_COMPONENT})
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/install/rook_cffex_mdConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/rook_cffex_mdConfig.cmake
  INSTALL_DESTINATION ${ROOK_PACKAGE_CMAKE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/rook_cffex_mdConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/package/rook_cffex_mdConfig.cmake
    ${PROJECT_BINARY_DIR}/package/rook_cffex_mdConfigVersion.cmake
  DESTINATION ${ROOK_PACKAGE_CMAKE_DIR}
  COMPONENT ${ROOK_PACKAGE_COMPONENT})

file(RELATIVE_PATH ROOK_PC_RELATIVE_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ROOK_PC_RELATIVE_PREFIX "${ROOK_PC_RELATIVE_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/rook_cffex_md.pc.in
  ${PROJECT_BINARY_DIR}/package/rook_cffex_md.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/package/rook_cffex_md.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT ${ROOK_PACKAGE_COMPONENT})
