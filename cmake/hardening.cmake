# Debian's hardening flags, as dpkg-buildflags gives them with every hardening
# feature on: fortified C library calls, the stack protector, format checks,
# relocations read-only (relro) and bound at load time (now), position-
# independent executables where the compiler does not make them by default.
# Only those are taken: optimisation and debugging stay the build type's.
# Sanitizer and fuzz builds instrument the code their own way and go without.
option(KVR_HARDEN "Build with Debian's hardening flags (dpkg-buildflags)" ON)

# Code for a shared module is built position-independent (-fPIC) and linked
# -shared: the executables' -fPIE and -pie are taken off its targets.
function(kvr_shared_code target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options -fPIE -fpie -pie)
      set_target_properties(${target} PROPERTIES ${property} "${options}")
    endif()
  endforeach()
endfunction()
if(NOT KVR_HARDEN OR KVR_SANITIZE OR KVR_FUZZ)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

# _FORTIFY_SOURCE works on optimised code only; glibc warns (an error here)
# when it is given without optimisation.
string(TOUPPER "${CMAKE_BUILD_TYPE}" kvr_build_type)
set(kvr_optimised OFF)
if(kvr_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  set(kvr_optimised ON)
endif()

set(kvr_hardening_compile)
set(kvr_hardening_link)
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE=")
      if(kvr_optimised)
        list(APPEND kvr_hardening_compile ${flag})
      endif()
    elseif(flag MATCHES "^(-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security|-fPIE$|-fpie$)")
      list(APPEND kvr_hardening_compile ${flag})
    elseif(flag MATCHES "^(-Wl,-z,|-pie$)")
      list(APPEND kvr_hardening_link ${flag})
    endif()
  endforeach()
endforeach()
message(STATUS "Hardening: ${kvr_hardening_compile} ${kvr_hardening_link}")
add_compile_options(${kvr_hardening_compile})
add_link_options(${kvr_hardening_link})
