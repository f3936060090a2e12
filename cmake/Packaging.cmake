# The Debian package: `cmake --build --preset release --target package` writes
# larkline_<version>_<arch>.deb into the build folder. Only what the program's install rules
# name goes in (tests and benchmarks have none): the program, its desktop files, the manual
# page, the completion, the copyright file and the changelog.
include(GNUInstallDirs)

set(LARKLINE_MAINTAINER "The Larkline developers <developers@larkline.example>"
    CACHE STRING "Maintainer of the Debian package: name <address>")
set(LARKLINE_SWIFT_F0_LICENSE "${LARKLINE_SHARED_DIR}/models/swift-f0.LICENSE"
    CACHE FILEPATH "Licence of the embedded pitch model, copied into the package's copyright file")

# A licence text as a continuation of a copyright-file field: each line indented by one
# space, empty lines as " .".
function(larkline_copyright_field text out)
  string(STRIP "${text}" text)
  string(REPLACE "\n" ";" lines "${text}")
  set(field "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      string(APPEND field " .\n")
    else()
      string(APPEND field " ${line}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n$" "" field "${field}")
  set(${out} "${field}" PARENT_SCOPE)
endfunction()

# An MIT notice split into its copyright holder and the permission text after it.
function(larkline_read_mit_notice file holder_out text_out)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "Licence file ${file} is missing")
  endif()
  file(READ "${file}" notice)
  if(NOT notice MATCHES "Copyright \\(c\\) ([^\n]+)\n(.*)$")
    message(FATAL_ERROR "${file} has no \"Copyright (c)\" line")
  endif()
  set(${holder_out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${text_out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

larkline_read_mit_notice("${CMAKE_SOURCE_DIR}/LICENSE" LARKLINE_COPYRIGHT own_permission)
larkline_copyright_field("${own_permission}" LARKLINE_LICENSE_TEXT)
# A rebuild picks up a changed licence file.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/LICENSE")
# The embedded model's notice travels verbatim: its licence requires it with every copy, so
# a build that embeds the model cannot go without it.
set(SWIFT_F0_STANZA "")
if(EXISTS "${LARKLINE_MODEL}")
  larkline_read_mit_notice("${LARKLINE_SWIFT_F0_LICENSE}" swift_f0_holder swift_f0_permission)
  file(READ "${LARKLINE_SWIFT_F0_LICENSE}" swift_f0_notice)
  larkline_copyright_field("${swift_f0_notice}" swift_f0_field)
  set(SWIFT_F0_STANZA "Files: models/swift-f0.onnx
Copyright: ${swift_f0_holder}
License: Expat
Comment: The swift-f0 pitch model, embedded in /usr/bin/larkline. Its own notice:
 .
${swift_f0_field}

")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${LARKLINE_SWIFT_F0_LICENSE}")
endif()

# The header's Source field only when the build names a product address.
set(LARKLINE_COPYRIGHT_SOURCE "")
if(NOT LARKLINE_PRODUCT_URL STREQUAL "")
  set(LARKLINE_COPYRIGHT_SOURCE "Source: ${LARKLINE_PRODUCT_URL}\n")
endif()

set(package_doc ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/copyright.in ${package_doc}/copyright @ONLY)

# The changelog's date in the form Debian wants, from the release day set beside the version.
execute_process(
  COMMAND date --utc --rfc-email --date "${LARKLINE_RELEASE_DATE} 12:00:00 UTC"
  OUTPUT_VARIABLE LARKLINE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${package_doc}/changelog @ONLY)
find_program(LARKLINE_GZIP gzip REQUIRED)
# -n: no name or time stamp inside, so the package is reproducible.
execute_process(
  COMMAND ${LARKLINE_GZIP} -9n -c ${package_doc}/changelog
  OUTPUT_FILE ${package_doc}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)

# The version carries no Debian revision, so this is a native package, whose changelog
# Debian policy names changelog.gz (changelog.Debian.gz is for packages of upstream sources).
set(package_docdir ${CMAKE_INSTALL_DATADIR}/doc/larkline)
install(FILES ${package_doc}/copyright ${package_doc}/changelog.gz DESTINATION ${package_docdir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME larkline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Larkline developers")
set(CPACK_PACKAGE_CONTACT "${LARKLINE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKLINE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
if(NOT LARKLINE_PRODUCT_URL STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LARKLINE_PRODUCT_URL}")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "live pitch display for singers
Larkline listens to a microphone, or to what the computer plays, and draws
the pitch of the voice as a scrolling line over a piano-roll grid, estimated
every 16 ms by the embedded swift-f0 neural network. It shows the note name,
cents, a tuner and a level meter, sounds reference tones, records and replays,
and exports WAV, MIDI and CSV. The interface is in Japanese and English.
.
Command-line tools analyse audio files and monitor without the window.")
# The libraries the program links are found by dpkg-shlibdeps; these are loaded at run time
# and invisible to it: Qt's platform plugins, the SVG image plugin the style sheet's icons
# need, and the fonts of the Japanese interface.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-noto-cjk")

include(CPack)
