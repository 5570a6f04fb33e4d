#include "gui/inst_win.h"

InstWin::InstWin() = default;

InstWin::~InstWin() = default;

void InstWin::GoBack() {
  if (m_backCode == 0) return;
  m_result = m_backCode;
  ExitWin();
}

void InstWin::GoNext() {
  if (m_nextCode == 0) return;
  m_result = m_nextCode;
  ExitWin();
}

int InstWin::Show() {
  BaseWin::Show();
  return m_result;
}
