# The shipped installer file (DV_RELEASE=ON).
#
# One installer file serves every customer, on any x86 Linux desktop with an
# X server, whatever its C library. With DV_RELEASE the program
# diroverizo-setup is linked fully statically (-static: no NEEDED entries, no
# program interpreter), from Debian's static archives: Motif (libXm) with the
# PNG reader it carries (libpng16, zlib), libXpm, the X client
# libraries (Xt, SM, ICE, Xmu, Xext, Xft, Xrender, X11, xcb, Xau, Xdmcp),
# fontconfig with expat, freetype with its decoders (brotli, bzip2), libxml2
# with liblzma, minizip with zlib (the package's unpacking), OpenSSL 3
# (libssl, libcrypto; no configuration file, engine or provider is read from
# disk: net/tls_channel.cpp), the C++
# runtime and the C library.
#   - ICU (libicuuc.a with its 31 MB data table libicudata.a) is left out:
#     libxml2's five converter calls find no converter
#     (settings/icu_absent.cpp). The settings file is UTF-8, which libxml2
#     handles itself.
#   - libjpeg is left out: Motif's JPEG file reader reports every JPEG file
#     as unreadable (gui/jpeg_absent.cpp). The installer's images are
#     compiled in.
#   - The C library's name services are fixed to its built-in ones
#     (net/name_services.h): /etc/hosts and DNS.
#   - No shared library is ever loaded (installer/static_dlopen.cpp): Xlib
#     draws the X server's cursors instead of loading libXcursor.
#   - The unwind tables are left out (cmake/release_no_unwind.ld): the
#     program catches no exceptions, and they are a fifth of the file.
#   - Fonts, locales and the X resource files are read at run time from the
#     desktop's usual places (/etc/fonts, /usr/share/X11, /usr/lib/locale).
#
# The target release_file writes the stripped program to
# DV_RELEASE_DIR/diroverizo-setup-<arch> (arch i386 or x86_64, from the
# pointer size of the build), and tests/release checks that file.
#
# Included by the top-level CMakeLists before the library folders: the static
# archives are entered as the cache values that the folders' own library
# look-ups (find_library, FindX11, FindLibXml2) keep when already set.

option(DV_RELEASE "Link the installer program for shipping (fully static)" OFF)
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
# (A look-up under its own name, so that a shared library entered by an
# earlier configuration of the tree is replaced.)
function(dv_release_archive var name)
  unset(archive)
  find_library(archive NAMES lib${name}.a NO_CACHE)
  if(NOT archive)
    message(FATAL_ERROR "DV_RELEASE: the static archive lib${name}.a is missing "
      "(scripts/install-deps.sh installs it)")
  endif()
  set(${var} "${archive}" CACHE FILEPATH "lib${name}.a for the release link" FORCE)
endfunction()

dv_release_archive(XM_LIBRARY Xm)
dv_release_archive(X11_Xpm_LIB Xpm)
dv_release_archive(X11_Xt_LIB Xt)
dv_release_archive(X11_X11_LIB X11)
dv_release_archive(X11_ICE_LIB ICE)
dv_release_archive(X11_SM_LIB SM)
dv_release_archive(LIBXML2_LIBRARY xml2)
# Beneath Motif and Xlib, in link order: every archive after the ones that
# call it.
set(DV_RELEASE_CHAIN)
foreach(name Xft Xrender fontconfig freetype png16 brotlidec brotlicommon bz2 expat
    Xmu Xt SM ICE uuid Xext X11 xcb Xau Xdmcp z)
  string(TOUPPER "DV_STATIC_${name}" var)
  dv_release_archive(${var} ${name})
  list(APPEND DV_RELEASE_CHAIN ${${var}})
endforeach()
# Beneath libxml2 (ICU aside: settings/icu_absent.cpp).
dv_release_archive(DV_STATIC_LZMA lzma)
# minizip and zlib, with which the deployment unpacks the service package
# (deployment/CMakeLists.txt).
dv_release_archive(MINIZIP_LIBRARY minizip)
dv_release_archive(DV_ZLIB_LIBRARY z)
# OpenSSL (libssl, libcrypto), which the TLS channel links itself
# (net/CMakeLists.txt): its look-up takes the static archives.
set(OPENSSL_USE_STATIC_LIBS TRUE)

# Runs when the top-level folder has been read, so that the program and its
# libraries exist.
function(dv_release_finish)
  if(NOT TARGET diroverizo-setup OR NOT TARGET dv_gui OR NOT TARGET dv_settings
     OR NOT TARGET dv_net)
    message(FATAL_ERROR "DV_RELEASE: the installer program or its libraries are not defined")
  endif()
  # After Motif and the X libraries that dv_gui names itself (Motif before
  # Xt, so that its VendorShell class is the one linked, as Motif requires),
  # everything beneath them; archives add only the members the program uses.
  # Motif's JPEG calls go to gui/jpeg_absent.cpp.
  add_library(dv_jpeg_absent OBJECT ${PROJECT_SOURCE_DIR}/gui/jpeg_absent.cpp)
  target_link_libraries(dv_gui INTERFACE ${DV_RELEASE_CHAIN} m ${CMAKE_DL_LIBS} Threads::Threads
    dv_jpeg_absent $<TARGET_OBJECTS:dv_jpeg_absent>)
  # libxml2's ICU calls go with it into every program that links the
  # settings library (the installer and the stand-in service).
  add_library(dv_icu_absent OBJECT ${PROJECT_SOURCE_DIR}/settings/icu_absent.cpp)
  target_link_libraries(dv_settings INTERFACE ${DV_STATIC_LZMA} ${DV_STATIC_Z}
    m ${CMAKE_DL_LIBS} Threads::Threads dv_icu_absent $<TARGET_OBJECTS:dv_icu_absent>)
  target_compile_definitions(dv_net PRIVATE DV_STATIC_PROGRAM)
  # Fully static; sections nothing refers to and the unwind tables
  # (cmake/release_no_unwind.ld) are left out; dlopen refuses every shared
  # library (installer/static_dlopen.cpp).
  target_sources(diroverizo-setup PRIVATE ${PROJECT_SOURCE_DIR}/installer/static_dlopen.cpp)
  target_link_options(diroverizo-setup PRIVATE -static LINKER:--gc-sections
    LINKER:-T,${PROJECT_SOURCE_DIR}/cmake/release_no_unwind.ld LINKER:--wrap=dlopen)
  set_property(TARGET diroverizo-setup APPEND PROPERTY
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/release_no_unwind.ld)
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
