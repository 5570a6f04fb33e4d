// Machine facts (operating-system code, hardware address, host name) and
// file helpers over narrow and wide paths.
#include "util/system.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/strings.h"

int GetOSCode() { return 200; }

void ChooseMacAddress(const std::vector<NetInterfaceInfo>& interfaces, unsigned char out[6]) {
  memset(out, 0, 6);
  // Used only by the second pass to skip all-zero addresses.
  static const unsigned char kZero[6] = {0, 0, 0, 0, 0, 0};
  for (const NetInterfaceInfo& i : interfaces) {
    // eth0 wins whenever its address could be read, even when that address is all zeros.
    if (i.name == "eth0" && i.hasAddress) {
      memcpy(out, i.address, 6);
      return;
    }
  }
  for (const NetInterfaceInfo& i : interfaces) {
    // Second pass: the first interface in list order that is not loopback and has a readable
    // non-zero address.
    if (!i.loopback && i.hasAddress && memcmp(i.address, kZero, 6) != 0) {
      memcpy(out, i.address, 6);
      return;
    }
  }
}

void FormatMacAddress(const unsigned char address[6], char* out) {
  if (out == nullptr) return;
  out[0] = 0;
  // Each step writes "xx:" and a zero in 4 bytes, and the next step overwrites the zero. Six steps
  // end with ':' at index 17 and the zero at 18, which is 19 bytes.
  for (int i = 0; i < 6; ++i) snprintf(out + 3 * i, 4, "%2.2x:", address[i]);
}

namespace {

// Reads name, flags and hardware address of every interface through the
// given socket.
std::vector<NetInterfaceInfo> ProbeInterfaces(int sock) {
  std::vector<NetInterfaceInfo> list;
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return list;
  // The list from if_nameindex ends with an entry whose index is 0.
  for (struct if_nameindex* n = names; n->if_index != 0 && n->if_name != nullptr; ++n) {
    NetInterfaceInfo info;
    info.name = n->if_name;
    struct ifreq req;
    memset(&req, 0, sizeof req);
    xstrlcpy(req.ifr_name, n->if_name, sizeof req.ifr_name);
    // When the flags cannot be read, loopback stays false and the interface counts as
    // non-loopback.
    if (ioctl(sock, SIOCGIFFLAGS, &req) == 0)
      info.loopback = (req.ifr_flags & IFF_LOOPBACK) != 0;
    // Cleared again because SIOCGIFFLAGS filled the request's union.
    memset(&req, 0, sizeof req);
    xstrlcpy(req.ifr_name, n->if_name, sizeof req.ifr_name);
    if (ioctl(sock, SIOCGIFHWADDR, &req) == 0) {
      info.hasAddress = true;
      // The first six bytes of sa_data are taken as the hardware address.
      memcpy(info.address, req.ifr_hwaddr.sa_data, 6);
    }
    list.push_back(info);
  }
  // Freed after the loop, since info.name holds its own copy of each name.
  if_freenameindex(names);
  return list;
}

}  // namespace

int GetMacAddress(char* out) {
  unsigned char address[6] = {0, 0, 0, 0, 0, 0};
  // The packet socket needs root; without it the address stays all zeros.
  int sock = socket(AF_INET, SOCK_PACKET, htons(ETH_P_ALL));
  if (sock >= 0) {
    ChooseMacAddress(ProbeInterfaces(sock), address);
    close(sock);
  }
  FormatMacAddress(address, out);
  return 1;
}

int GetHostName(char* out, size_t size) {
  if (out == nullptr) return 0;
  char name[kHostNameSize];
  memset(name, 0, sizeof name);
  // gethostname may leave the name unterminated when it is cut, so the last byte is forced to
  // zero.
  int rc = gethostname(name, sizeof name - 1);
  name[sizeof name - 1] = 0;
  xstrlcpy(out, name, size);
  return rc;
}

int GetHostName(char* out) { return GetHostName(out, kHostNameSize); }

bool ExistFile(const char* path) {
  if (path == nullptr) return false;
  struct stat st;
  // lstat looks at a symbolic link itself, so a link whose target is missing still counts.
  return lstat(path, &st) == 0;
}

bool ExistFile(const char16_t* path) {
  char* narrow = nullptr;
  // A path that narrows to the empty text gives false.
  if (!xW2A(path, &narrow) || narrow == nullptr) return false;
  bool exists = ExistFile(narrow);
  xclrstr(&narrow);
  return exists;
}

bool CanOpenForReading(const char* path) {
  if (path == nullptr) return false;
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int GetFileSize(const char* path) {
  if (path == nullptr) return 0;
  struct stat st;
  if (lstat(path, &st) != 0) return 0;
  // Sizes too large for int are reported as INT32_MAX instead of wrapping.
  if (st.st_size > static_cast<off_t>(INT32_MAX)) return INT32_MAX;
  return static_cast<int>(st.st_size);
}

int FileSizeOfWidePath(const char16_t* path) {
  char* narrow = nullptr;
  if (!xW2A(path, &narrow) || narrow == nullptr) return 0;
  int size = GetFileSize(narrow);
  xclrstr(&narrow);
  return size;
}

bool WinWPathMakeRef(const char16_t* path, int* fd, bool truncate) {
  if (fd != nullptr) *fd = -1;
  char* narrow = nullptr;
  if (fd == nullptr || !xW2A(path, &narrow) || narrow == nullptr) return false;
  int flags = O_RDWR | O_APPEND | O_CLOEXEC;
  // Without truncate, O_CREAT is added only when the file is missing, so an existing file keeps
  // its content and is appended to.
  if (truncate)
    flags |= O_CREAT | O_TRUNC;
  else if (!ExistFile(narrow))
    flags |= O_CREAT;
  *fd = open(narrow, flags, 0644);
  xclrstr(&narrow);
  return *fd >= 0;
}

void wmkdir(const char16_t* path, mode_t mode) {
  char* narrow = nullptr;
  if (!xW2A(path, &narrow) || narrow == nullptr) return;
  (void)mkdir(narrow, mode);
  xclrstr(&narrow);
}
