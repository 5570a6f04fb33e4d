# The shipped installer file (DV_RELEASE=ON).
#
# One installer file serves every customer, and a customer's desktop has X11
# but not Motif. With DV_RELEASE the program diroverizo-setup is linked so that
# it needs only what every X11 desktop has:
#   static:  Motif (libXm) and the image readers it carries (libjpeg, libpng,
#            zlib), libXpm, libxml2 with what Debian builds it against (ICU,
#            liblzma, zlib), mbedTLS, and the C++ runtime (-static-libstdc++,
#            -static-libgcc);
#   shared:  the C library (libc, libm, ld-linux), Xlib and the X libraries
#            that come with every X11 desktop (libXt, libXext, libXmu,
#            libXft, libfontconfig; libXrender, libfreetype, libxcb,
#            libXau, libXdmcp, libSM and libICE beneath them). Xt is the toolkit every
#            X11 desktop installs and the X libraries are versioned by their
#            sonames, so they stay shared: the program then uses the
#            desktop's own font configuration and display transport.
# --as-needed keeps only the shared libraries the program really calls.
#
# The target release_file writes the stripped program to
# DV_RELEASE_DIR/diroverizo-setup-<arch> (arch i386 or x86_64, from the
# pointer size of the build), and tests/release checks that file.
#
# Included by the top-level CMakeLists before the library folders: the static
# archives are entered as the cache values that the folders' own library
# look-ups (find_library, FindX11, FindLibXml2) keep when already set.

option(DV_RELEASE "Link the installer program for shipping (static Motif, libXpm, libxml2, C++ runtime)" OFF)
if(NOT DV_RELEASE)
  return()
endif()
if(NOT DV_GUI)
  message(FATAL_ERROR "DV_RELEASE needs DV_GUI=ON: the release file is the graphical installer")
endif()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(DV_RELEASE_ARCH i386)
else()
  set(DV_RELEASE_ARCH x86_64)
endif()
set(DV_RELEASE_DIR "${PROJECT_SOURCE_DIR}/build/release" CACHE PATH
  "Folder that receives the stripped release file")
set(DV_RELEASE_FILE "${DV_RELEASE_DIR}/diroverizo-setup-${DV_RELEASE_ARCH}")

# dv_release_archive(VAR name): the full path of lib<name>.a of the target
# architecture in VAR (a cache entry); configuration fails without it.
function(dv_release_archive var name)
  find_library(${var} NAMES lib${name}.a NO_CACHE)
  if(NOT ${var})
    message(FATAL_ERROR "DV_RELEASE: the static archive lib${name}.a is missing "
      "(scripts/install-deps.sh installs it)")
  endif()
  set(${var} "${${var}}" CACHE FILEPATH "lib${name}.a for the release link" FORCE)
endfunction()

dv_release_archive(XM_LIBRARY Xm)
dv_release_archive(X11_Xpm_LIB Xpm)
dv_release_archive(LIBXML2_LIBRARY xml2)
dv_release_archive(DV_STATIC_JPEG jpeg)
dv_release_archive(DV_STATIC_PNG png16)
dv_release_archive(DV_STATIC_ICUUC icuuc)
dv_release_archive(DV_STATIC_ICUDATA icudata)
dv_release_archive(DV_STATIC_LZMA lzma)
dv_release_archive(DV_STATIC_Z z)
# mbedTLS (the TLS channel, net/CMakeLists.txt): TLS, X.509 and crypto.
dv_release_archive(MBEDTLS_LIBRARY mbedtls)
dv_release_archive(MBEDX509_LIBRARY mbedx509)
dv_release_archive(MBEDCRYPTO_LIBRARY mbedcrypto)

# Runs when the top-level folder has been read, so that the program and its
# libraries exist.
function(dv_release_finish)
  if(NOT TARGET diroverizo-setup OR NOT TARGET dv_gui OR NOT TARGET dv_settings)
    message(FATAL_ERROR "DV_RELEASE: the installer program or its libraries are not defined")
  endif()
  # What the static archives need, after them on the link line: Motif's
  # image readers and the shared X libraries it calls; libxml2's ICU,
  # liblzma and zlib. ICU is C++ (its runtime comes from -static-libstdc++).
  target_link_libraries(dv_gui INTERFACE
    ${DV_STATIC_JPEG} ${DV_STATIC_PNG} ${DV_STATIC_Z}
    Xft fontconfig Xmu Xext Xt X11 m)
  target_link_libraries(dv_settings INTERFACE
    ${DV_STATIC_ICUUC} ${DV_STATIC_ICUDATA} ${DV_STATIC_LZMA} ${DV_STATIC_Z}
    m ${CMAKE_DL_LIBS} Threads::Threads)
  # --exclude-libs: what these archives define stays inside the program, so
  # its copies of zlib, libpng, ICU, the C++ runtime and the others never
  # stand in for the desktop's own shared libraries of the same names.
  # Motif is not among them: its VendorShell class must replace the one of
  # the shared libXt (Xt's own shells are built on it), which works only
  # while the program exports it.
  set(hidden libjpeg.a libpng16.a libz.a libxml2.a libicuuc.a libicudata.a liblzma.a
    libXpm.a libmbedtls.a libmbedx509.a libmbedcrypto.a libstdc++.a libgcc.a libgcc_eh.a)
  string(REPLACE ";" ":" hidden "${hidden}")
  target_link_options(diroverizo-setup PRIVATE
    -static-libstdc++ -static-libgcc LINKER:--as-needed LINKER:--exclude-libs,${hidden})
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL dv_release_finish)

# The stripped file that the server hands out (target names and generator
# expressions are resolved when the build system is generated).
add_custom_command(OUTPUT ${DV_RELEASE_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DV_RELEASE_DIR}
  COMMAND ${CMAKE_STRIP} --strip-all -o ${DV_RELEASE_FILE} $<TARGET_FILE:diroverizo-setup>
  DEPENDS diroverizo-setup
  COMMENT "Release file ${DV_RELEASE_FILE}"
  VERBATIM)
add_custom_target(release_file ALL DEPENDS ${DV_RELEASE_FILE})

add_subdirectory(${PROJECT_SOURCE_DIR}/tests/release ${PROJECT_BINARY_DIR}/tests/release)
