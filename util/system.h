// Machine facts and file helpers over narrow and wide (16-bit) path names.
// Stateless and synchronous; errors are reported as false / 0, never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// The code of this operating-system family in the machine registration: 200.
int GetOSCode();

// Size of the text GetMacAddress writes, terminator included.
enum : unsigned { kMacTextSize = 19 };

// The machine's hardware address as six lower-case two-digit hex numbers,
// each followed by ':' (18 characters). out must hold kMacTextSize bytes;
// null out is ignored. The address is that of "eth0" when that interface
// exists, otherwise of the first non-loopback interface with a non-zero
// address, otherwise six zero bytes (also when the packet socket cannot be
// opened: it needs root). Always returns 1.
int GetMacAddress(char* out);

// One interface as seen by the address probe.
struct NetInterfaceInfo {
  std::string name;
  bool loopback = false;
  bool hasAddress = false;  // the hardware address could be read
  unsigned char address[6] = {0, 0, 0, 0, 0, 0};
};
// The selection rule of GetMacAddress over a list of interfaces: writes the
// chosen six bytes to out.
void ChooseMacAddress(const std::vector<NetInterfaceInfo>& interfaces,
                      unsigned char out[6]);
// Formats six bytes as GetMacAddress does; out holds kMacTextSize bytes.
void FormatMacAddress(const unsigned char address[6], char* out);

// Size GetHostName's out must have, terminator included.
enum : unsigned { kHostNameSize = 256 };
// Copies the host name into out, which must hold kHostNameSize bytes (the
// name is cut to 255 bytes and always terminated). Null out gives 0 and
// does nothing; otherwise the result is that of gethostname (0 on success).
int GetHostName(char* out);
// The same into a buffer of `size` bytes (cut to fit, always terminated
// when size > 0).
int GetHostName(char* out, size_t size);

// True when lstat succeeds (a dangling symbolic link exists). Null: false.
bool ExistFile(const char* path);
bool ExistFile(const char16_t* path);

// True when the file can be opened for reading (a folder can; a dangling
// link cannot). Never blocks: a FIFO is opened without waiting for a writer.
// Null: false.
bool CanOpenForReading(const char* path);

// Size in bytes from lstat; 0 when lstat fails (or the path is null);
// sizes beyond the int range are reported as INT32_MAX.
int GetFileSize(const char* path);
// GetFileSize of a wide (char16_t) path, narrowed; 0 for null.
int FileSizeOfWidePath(const char16_t* path);

// Opens the file for reading and appending (O_RDWR | O_APPEND), creating it
// with mode 0644 when missing; with truncate set it is created or emptied.
// Stores the descriptor in *fd (-1 on failure) and returns whether it is
// valid. The descriptor is closed on exec; the caller closes it.
bool WinWPathMakeRef(const char16_t* path, int* fd, bool truncate);

// mkdir of the narrowed path, one level only; errors are ignored.
void wmkdir(const char16_t* path, mode_t mode);
