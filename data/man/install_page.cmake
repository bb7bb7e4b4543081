# Run at install time (install(CODE) in data/CMakeLists.txt): makes a manual
# page for the prefix being installed to, which the package's install gives
# as /usr, and installs it gzipped as Debian's policy asks.
#   page_source  the roff source, with @KVR_PREFIX@ where the prefix goes
#   page_work    where the page for this install is written
#   gzip_program gzip
file(READ "${page_source}" text)
string(REPLACE "@KVR_PREFIX@" "${CMAKE_INSTALL_PREFIX}" text "${text}")
file(WRITE "${page_work}" "${text}")
execute_process(COMMAND "${gzip_program}" -9 -n -f "${page_work}" COMMAND_ERROR_IS_FATAL ANY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/man/man1" TYPE FILE FILES "${page_work}.gz")
