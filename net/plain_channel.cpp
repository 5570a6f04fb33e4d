// PlainChannel: recv and send on the non-blocking socket.
#include "net/plain_channel.h"

#include <errno.h>
#include <sys/socket.h>

namespace {

class PlainChannel : public ByteChannel {
 public:
  explicit PlainChannel(int fd) : m_fd(fd) {}
  // A plain socket has nothing to negotiate, so the handshake succeeds at once.
  int Handshake() override { return kChannelOk; }
  // A recv result of 0, an orderly close by the peer, is passed on as 0 rather than as an error;
  // interrupted calls are retried, and an empty non-blocking socket becomes kChannelWantRead.
  long Read(unsigned char* buf, size_t len) override {
    for (;;) {
      ssize_t n = recv(m_fd, buf, len, 0);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return kChannelWantRead;
      return kChannelBroken;
    }
  }
  long Write(const unsigned char* buf, size_t len) override {
    for (;;) {
      // MSG_NOSIGNAL: a peer that went away is a result, not a SIGPIPE.
      ssize_t n = send(m_fd, buf, len, MSG_NOSIGNAL);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EINTR) continue;
      // A full send buffer becomes kChannelWantWrite so the caller can wait for POLLOUT; any other
      // failure is kChannelBroken.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return kChannelWantWrite;
      return kChannelBroken;
    }
  }
  int Fd() const override { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

std::unique_ptr<ByteChannel> NewPlainChannel(int fd) {
  return std::unique_ptr<ByteChannel>(new PlainChannel(fd));
}
