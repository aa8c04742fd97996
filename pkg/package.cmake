# What an install puts beside the programs, and the Debian package:
# `cpack -G DEB` in a plain build tree makes dalmo_<version>_<arch>.deb,
# installing under /usr.

set(DALMO_MAINTAINER "the dalmo developers <dalmo-devel@example.org>"
  CACHE STRING "Maintainer of the Debian package (name <address>)")

# The copyright file Debian wants, made from LICENSE: the licence body
# indented, its blank lines written as " .".
set(pkgdir ${CMAKE_BINARY_DIR}/pkg)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(DALMO_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${licence}" "Permission" start)
string(SUBSTRING "${licence}" ${start} -1 body)
string(STRIP "${body}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
set(DALMO_LICENSE_TEXT " ${body}")
configure_file(${CMAKE_SOURCE_DIR}/pkg/copyright.in ${pkgdir}/copyright @ONLY)

# SOURCE_DATE_EPOCH, when set, fixes the date.
string(TIMESTAMP DALMO_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/pkg/changelog.in ${pkgdir}/changelog @ONLY)

# Manual pages and the changelog go in gzipped, as Debian ships them; -n
# keeps the build's time out of the archives.
set(gzipped)
foreach(f man/dalmo.1 man/txflip.1 pkg/changelog)
  if(f MATCHES "^man/")
    set(in ${CMAKE_SOURCE_DIR}/${f})
  else()
    set(in ${CMAKE_BINARY_DIR}/${f})
  endif()
  set(out ${CMAKE_BINARY_DIR}/${f}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${in} ${out}
    DEPENDS ${in} VERBATIM)
  list(APPEND gzipped ${out})
endforeach()
# Each program's own name finds the editor's manual page.
set(manlinks ${CMAKE_BINARY_DIR}/man/dalmo-ansi.1.gz ${CMAKE_BINARY_DIR}/man/dalmo-bios.1.gz)
add_custom_command(OUTPUT ${manlinks}
  COMMAND ${CMAKE_COMMAND} -E create_symlink dalmo.1.gz dalmo-ansi.1.gz
  COMMAND ${CMAKE_COMMAND} -E create_symlink dalmo.1.gz dalmo-bios.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/man/dalmo.1.gz
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man VERBATIM)
add_custom_target(install_files ALL DEPENDS ${gzipped} ${manlinks})

# Directories made by the install are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS dalmo-ansi dalmo-bios txflip RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package's) also drops the compiler's notes, as
# Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(p dalmo-ansi dalmo-bios txflip)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${p}\"
        RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR \"strip \${p}: \${rc}\")
      endif()
    endforeach()
  endif()")
install(FILES ${CMAKE_BINARY_DIR}/man/dalmo.1.gz ${CMAKE_BINARY_DIR}/man/txflip.1.gz ${manlinks}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md ${pkgdir}/copyright ${pkgdir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A sanitizer build is for tests only: its programs need the sanitizer
# runtimes and stop at the first fault, so such a tree makes no package.
if(DALMO_SANITIZE)
  return()
endif()

# The hardening of Debian's own builds: checked libc calls where the
# optimiser sees the buffer sizes, and a read-only symbol table.
set(optimised $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
foreach(t dalmo_core dalmo_main dalmo_ansi_out dalmo_bios_out txflip)
  target_compile_definitions(${t} PRIVATE $<${optimised}:_FORTIFY_SOURCE=2>)
endforeach()
foreach(t dalmo-ansi dalmo-bios txflip)
  target_link_options(${t} PRIVATE LINKER:-z,relro,-z,now)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dalmo)
set(CPACK_PACKAGE_VENDOR "the dalmo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "vi-like external message editor for BBS hosts")
# Read here: given as a file, CPack would write its apostrophes as &apos;.
file(READ ${CMAKE_SOURCE_DIR}/pkg/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pkg/description)
set(CPACK_PACKAGE_CONTACT "${DALMO_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DALMO_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
