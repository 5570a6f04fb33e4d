// NotifyPipe: the pipe through which a thread of its own tells the
// user-interface thread its news, as small fixed-size records.
//
// Both ends are closed on exec, so no program the installer starts inherits
// them. The read end never waits: the reader is told that something arrived
// by the read end becoming readable (XtAppAddInput, poll) and then drains
// what is there. The write end waits when the pipe is full; records are far
// smaller than PIPE_BUF, so each one is written whole or not at all, and
// records of one writer arrive in the order they were sent.
//
// Ownership: the object owns both descriptors and closes them when it is
// destroyed (or by Close). One thread sends, one thread receives; Open and
// Close are called while no other thread uses the pipe.
#pragma once

#include <cstddef>

class NotifyPipe {
 public:
  NotifyPipe() = default;
  ~NotifyPipe();
  NotifyPipe(const NotifyPipe&) = delete;
  NotifyPipe& operator=(const NotifyPipe&) = delete;

  // Makes the pipe; 0, or the error number when it cannot be made (then the
  // object stays closed). An open pipe is closed first.
  int Open();
  bool IsOpen() const { return m_fd[0] >= 0; }
  // The end to watch; -1 while closed.
  int ReadFd() const { return m_fd[0]; }

  // Writes one record of `size` bytes (at most PIPE_BUF), again after an
  // interrupted write; 0, or the error number (EBADF while closed, EIO for a
  // write that was cut short).
  int Send(const void* record, size_t size);
  // Reads one record of `size` bytes into *record without waiting, again
  // after an interrupted read; false when no whole record was there.
  bool Receive(void* record, size_t size);

  void Close();

 private:
  int m_fd[2] = {-1, -1};
};
