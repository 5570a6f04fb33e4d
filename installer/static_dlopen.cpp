// dlopen in the static release file: every shared library is refused.
//
// The release file is linked statically with its C library (cmake/
// release.cmake). A shared library loaded at run time would bring the
// desktop's own C library, of another version, into the same process. Xlib
// is the one library in the file that loads one in normal use: when it
// creates a cursor it looks for libXcursor.so.1 to draw themed cursors. The
// release link sends every call of dlopen (-Wl,--wrap=dlopen) here, where it
// fails as for a library that is not installed; Xlib then draws the X
// server's own cursors. (The C library's own loading of name-service and
// character-set modules does not go through dlopen: net/name_services.h
// keeps the name services to the built-in ones.)
//
// Linked only into the release file.

extern "C" void* __wrap_dlopen(const char* /*file*/, int /*mode*/) { return nullptr; }
