# The hardening Debian builds its packages with, taken from dpkg-buildflags: fortified functions,
# the stack protector, a read-only relocation table bound at start (relro, bind-now) and
# position-independent executables. Only the hardening is taken: the build type keeps deciding
# optimisation and debug information. Unoptimised and sanitizer builds go without (fortified
# functions need optimisation, and the sanitizers intercept the same functions).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(hardening_default OFF)
if(DPKG_BUILDFLAGS AND NOT TARVOSS_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(hardening_default ON)
endif()
option(TARVOSS_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ${hardening_default})

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

if(TARVOSS_HARDENING)
    if(NOT DPKG_BUILDFLAGS)
        message(FATAL_ERROR "TARVOSS_HARDENING needs dpkg-buildflags (package dpkg-dev)")
    endif()
    set(hardening_compile)
    set(hardening_link)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                                ${DPKG_BUILDFLAGS} --get ${kind}
                        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        foreach(flag ${flags})
            if(flag MATCHES "^-D_FORTIFY_SOURCE|^-fstack-protector|^-fstack-clash-protection|^-fcf-protection|^-Wformat|^-Werror=format-security")
                list(APPEND hardening_compile ${flag})
            elseif(flag MATCHES "^-Wl,-z,")
                list(APPEND hardening_link ${flag})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES hardening_compile)
    list(REMOVE_DUPLICATES hardening_link)
    # A fortify level from the compiler's own defaults would clash with the one asked for.
    if(hardening_compile MATCHES "-D_FORTIFY_SOURCE")
        list(PREPEND hardening_compile -U_FORTIFY_SOURCE)
    endif()
    add_compile_options(${hardening_compile})
    add_link_options(${hardening_link})
    message(STATUS "Hardening: ${hardening_compile} ${hardening_link}")
endif()
