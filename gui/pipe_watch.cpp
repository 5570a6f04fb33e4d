// The Xt input that watches a job's pipe.
#include "gui/pipe_watch.h"

#include <utility>

void PipeWatch::Watch(XtAppContext app, int fd, std::function<void()> onReadable) {
  // Stopping first leaves at most one input per object.
  Stop();
  m_onReadable = std::move(onReadable);
  // The object itself is the client data, so it must stay alive while the input is registered.
  m_input = XtAppAddInput(app, fd, reinterpret_cast<XtPointer>(XtInputReadMask), OnInput, this);
}

void PipeWatch::Stop() {
  if (m_input == 0) return;
  XtRemoveInput(m_input);
  m_input = 0;
}

void PipeWatch::OnInput(XtPointer self, int*, XtInputId*) {
  auto* watch = static_cast<PipeWatch*>(self);
  if (watch->m_onReadable) watch->m_onReadable();
}
