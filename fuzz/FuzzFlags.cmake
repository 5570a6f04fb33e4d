# Compiler settings of the fuzz build (DV_FUZZ=ON): every library is built
# with libFuzzer's coverage instrumentation and with AddressSanitizer and
# UndefinedBehaviorSanitizer; the harnesses link libFuzzer's driver
# (fuzz/CMakeLists.txt). Only clang provides libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "DV_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
# The fuzz tree has no user interface.
set(DV_GUI OFF CACHE BOOL "Build the Motif user interface and the installer program" FORCE)
set(DV_FUZZ_SANITIZERS address,undefined)
add_compile_options(-g -fno-omit-frame-pointer
  -fsanitize=fuzzer-no-link,${DV_FUZZ_SANITIZERS}
  -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=${DV_FUZZ_SANITIZERS})
