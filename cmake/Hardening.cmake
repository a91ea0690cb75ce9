# Warnings and the hardened build, the same for every build type.
#
# Our hardening comes first on the command line and the flags of the environment (CFLAGS,
# CXXFLAGS, CPPFLAGS, LDFLAGS, as a distribution's package build sets them) after it, so a
# packager's choice wins where the two differ.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-Wall -Wextra)
if(VORNEX_WERROR)
  add_compile_options(-Werror)
endif()

# CMake takes CFLAGS, CXXFLAGS and LDFLAGS from the environment at the first configuration, but
# not CPPFLAGS: kept in the cache the same way.
if(NOT DEFINED VORNEX_CPPFLAGS)
  set(VORNEX_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
      "Preprocessor flags for C and C++ (CPPFLAGS of the first configuration)")
endif()
separate_arguments(vx_cppflags UNIX_COMMAND "${VORNEX_CPPFLAGS}")

# Executables are position-independent, like the libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES C CXX)

set(vx_hardening)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "VX_HAVE${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    list(APPEND vx_hardening ${flag})
  endif()
endforeach()

# Debug builds: -Og rather than -O0, because fortified functions need an optimising compiler;
# -Og keeps every variable and line for the debugger. Only when the flags are CMake's default.
foreach(lang C CXX)
  if(CMAKE_${lang}_FLAGS_DEBUG STREQUAL "-g")
    set(CMAKE_${lang}_FLAGS_DEBUG "-g -Og" CACHE STRING "Flags of Debug builds" FORCE)
  endif()
endforeach()

# Fortified functions, unless the environment already chose a level (a second, different
# definition would be a warning) or the build does not optimise. Left out of the sanitizer
# build: its own checks see every access, and fortified wrappers would hide some from it.
string(TOUPPER "${CMAKE_BUILD_TYPE}" vx_type)
set(vx_all_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${vx_type}} ${VORNEX_CPPFLAGS}")
# The last -O on the command line is the one that counts.
string(REGEX MATCHALL "(^| )-O[^ ]*" vx_levels "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${vx_type}}")
list(POP_BACK vx_levels vx_level)
string(STRIP "${vx_level}" vx_level)
set(VX_FORTIFIED OFF)
if(VORNEX_SANITIZE)
  message(STATUS "Hardening: _FORTIFY_SOURCE left to the sanitizers")
elseif(vx_all_flags MATCHES "_FORTIFY_SOURCE")
  message(STATUS "Hardening: _FORTIFY_SOURCE as the environment sets it")
  set(VX_FORTIFIED ON)
elseif(vx_level STREQUAL "" OR vx_level STREQUAL "-O0")
  message(STATUS "Hardening: no _FORTIFY_SOURCE in a build without optimisation")
else()
  list(APPEND vx_hardening -D_FORTIFY_SOURCE=2)
  set(VX_FORTIFIED ON)
endif()

list(JOIN vx_hardening " " vx_hardening_text)
message(STATUS "Hardening: ${vx_hardening_text} -Wl,-z,relro,-z,now")
set(CMAKE_C_FLAGS "${vx_hardening_text} ${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${vx_hardening_text} ${CMAKE_CXX_FLAGS}")
add_compile_options(${vx_cppflags})

# Full RELRO: relocations done at start-up, then the tables made read-only.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro,-z,now ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()

if(VORNEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
