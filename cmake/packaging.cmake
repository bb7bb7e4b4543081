# The Debian package: `cpack -G DEB` in a build directory, or `make package`
# at the top of the tree (a release build). Installs under /usr whatever
# CMAKE_INSTALL_PREFIX says.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kavrel maintainers <maintainers@kavrel.invalid>" CACHE STRING
    "Maintainer of the package: name <address>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file documents into folders and find them again")
set(CPACK_PACKAGE_DESCRIPTION
    "Kavrel files documents into folders: one file per folder that holds an index\n\
(Document ID, date, To, From, Subject, stored name, size) and a stored copy of\n\
every document filed in it. The desktop program kavrel files documents from\n\
a dialog or dropped from the file manager, lists and prints a folder's index,\n\
searches, views and extracts documents; the command-line companion kvr does\n\
the same for scripts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link (Qt 6, the C++ runtime) are found by
# dpkg-shlibdeps; fontconfig and the fonts the window system asks for by
# name are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fontconfig, fonts-dejavu-core")
# libmount and libblkid are loaded when the mount table is first read
# (platform/core/volumes.cpp), so dpkg-shlibdeps does not see them in kvr.
string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libmount1, libblkid1")
# OCR needs at least English's trained data; turned pages need osd's.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils, tesseract-ocr-eng, tesseract-ocr-osd")
set(CPACK_STRIP_FILES ON)
# A stripped install (the package's) also drops the compiler's .comment
# section, as Debian's dh_strip does.
set(kvr_programs bin/$<TARGET_FILE_NAME:kvr> libexec/kavrel/$<TARGET_FILE_NAME:kvr-print>
    libexec/kavrel/$<TARGET_FILE_NAME:kvr-scan>
    libexec/kavrel/$<TARGET_FILE_NAME:kvr_document_readers>)
if(TARGET kavrel)
  list(APPEND kvr_programs bin/$<TARGET_FILE_NAME:kavrel>)
endif()
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(program ${kvr_programs})
    execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endif()")
# Control files with the modes dpkg's own tools give them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
