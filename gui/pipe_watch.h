// PipeWatch: calls a function on the user-interface thread each time a
// descriptor (the read end of a job's notify pipe) becomes readable, through
// an Xt input of the application context's event loop.
//
// The function runs from the event loop, on the user-interface thread, and
// should read what arrived without waiting. It may Stop the watch (the
// function itself stays alive until the next Watch or the destructor).
//
// Ownership: the object owns the Xt input, which it removes in Stop and in
// the destructor; it does not own the descriptor. User-interface thread only.
#pragma once

#include <X11/Intrinsic.h>

#include <functional>

class PipeWatch {
 public:
  PipeWatch() = default;
  ~PipeWatch() { Stop(); }
  PipeWatch(const PipeWatch&) = delete;
  PipeWatch& operator=(const PipeWatch&) = delete;

  // Watches `fd` in `app` from now on, with `onReadable`; a watch already
  // running is stopped first.
  void Watch(XtAppContext app, int fd, std::function<void()> onReadable);
  // Removes the input; nothing when none is watched.
  void Stop();
  bool Watching() const { return m_input != 0; }

 private:
  static void OnInput(XtPointer self, int* fd, XtInputId* id);

  XtInputId m_input = 0;
  std::function<void()> m_onReadable;
};
