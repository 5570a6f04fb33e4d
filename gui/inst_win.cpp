/*
 * GoBack and GoNext end the page's loop with their stored code unless it is kCodeNone; Show
 * returns m_result.
 */
#include "gui/inst_win.h"

#include "gui/page_codes.h"

InstWin::InstWin() = default;

InstWin::~InstWin() = default;

void InstWin::GoBack() {
  if (m_backCode == kCodeNone) return;
  m_result = m_backCode;
  ExitWin();
}

void InstWin::GoNext() {
  if (m_nextCode == kCodeNone) return;
  m_result = m_nextCode;
  ExitWin();
}

int InstWin::Show() {
  BaseWin::Show();
  return m_result;
}
