# The files a Debian package must carry besides the program: the copyright
# file (machine-readable format) made from LICENSE, the changelog, and the
# manual page, the last two compressed with gzip -n -9 (no name or time stamp,
# so the same sources give the same bytes). Installed under
# share/doc/loamcalc and the manual directory, so an install to any prefix
# holds them too.

find_program(LOAMCALC_GZIP gzip REQUIRED)
set(loamcalc_debian_dir ${PROJECT_BINARY_DIR}/debian)

# The copyright file: the holder from LICENSE's copyright line, the terms
# from the paragraphs after it, indented one blank, empty lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\" followed by the terms")
endif()
set(loamcalc_copyright ${CMAKE_MATCH_1})
string(REPLACE "\n\n" "\n.\n" terms "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " terms "${terms}")
set(loamcalc_licence_terms " ${terms}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${loamcalc_debian_dir}/copyright @ONLY)

configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in ${loamcalc_debian_dir}/changelog.Debian @ONLY)

# Compresses a file into the build's debian directory as NAME.gz.
function(loamcalc_gzip source name)
  set(copy ${loamcalc_debian_dir}/gz/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${LOAMCALC_GZIP} -n -9 -f ${copy}
    DEPENDS ${source} VERBATIM)
  set(loamcalc_gzipped ${loamcalc_gzipped} ${copy}.gz PARENT_SCOPE)
endfunction()
loamcalc_gzip(${PROJECT_SOURCE_DIR}/loamcalc.1 loamcalc.1)
loamcalc_gzip(${loamcalc_debian_dir}/changelog.Debian changelog.Debian)
add_custom_target(loamcalc_debian_docs ALL DEPENDS ${loamcalc_gzipped})

install(FILES ${loamcalc_debian_dir}/gz/loamcalc.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${loamcalc_debian_dir}/copyright ${loamcalc_debian_dir}/gz/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
