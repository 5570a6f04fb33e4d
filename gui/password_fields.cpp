// The password buffers and the masking of password fields.
#include "gui/password_fields.h"

#include <Xm/Text.h>

#include <cstring>
#include <string>

// The five buffers (why they are process-wide: gui/password_fields.h);
// user-interface thread only.
char* accountPasswordBuffer = nullptr;
char* computerPasswordBuffer = nullptr;
char* computerPasswordConfirmBuffer = nullptr;
char* newUserPasswordBuffer = nullptr;
char* newUserPasswordConfirmBuffer = nullptr;

// Gives the address of the kind's buffer variable, which the handler receives as clientData and
// replaces through; any other kind gives null.
char** PasswordBuffer(int maskKind) {
  switch (maskKind) {
    case kMaskAccount: return &accountPasswordBuffer;
    case kMaskComputer: return &computerPasswordBuffer;
    case kMaskComputerConfirm: return &computerPasswordConfirmBuffer;
    case kMaskNewUser: return &newUserPasswordBuffer;
    case kMaskNewUserConfirm: return &newUserPasswordConfirmBuffer;
    default: return nullptr;
  }
}

namespace {

// Overwrites a buffer's characters and frees it.
void FreeWiped(char* buffer) {
  if (buffer == nullptr) return;
  // The volatile pointer keeps these stores from being dropped as dead before XtFree.
  volatile char* p = buffer;
  for (size_t i = 0, n = strlen(buffer); i < n; ++i) p[i] = '\0';
  XtFree(buffer);
}

// Replaces the buffer with a copy of `text` (null drops it).
void SetBuffer(char** buffer, const char* text) {
  // Copying before the wipe keeps this right when `text` points into the old buffer.
  char* copy = XtNewString(text);
  FreeWiped(*buffer);
  *buffer = copy;
}

}  // namespace

void MaskPasswordField(Widget, XtPointer clientData, XtPointer callData) {
  auto* any = static_cast<XmAnyCallbackStruct*>(callData);
  // The same handler serves as the activate callback; only text modifications are handled.
  if (any == nullptr || any->reason != XmCR_MODIFYING_TEXT_VALUE) return;
  auto* change = static_cast<XmTextVerifyCallbackStruct*>(callData);
  char** buffer = static_cast<char**>(clientData);
  if (buffer == nullptr) {  // no buffer to keep the characters: show none
    change->doit = False;
    return;
  }
  // Field and buffer have the same length, so the change's positions index the buffer directly.
  const size_t have = *buffer ? strlen(*buffer) : 0;
  const XmTextBlock block = change->text;
  const size_t inserted = block && block->ptr ? static_cast<size_t>(block->length) : 0;
  const XmTextPosition start = change->startPos;
  const XmTextPosition end = change->endPos;
  if (inserted > 1 || start < 0 || end < start ||
      static_cast<size_t>(end) > have ||
      (inserted == 1 && block->format != XmFMT_8_BIT)) {
    change->doit = False;
    return;
  }
  const size_t from = static_cast<size_t>(start);
  const size_t to = static_cast<size_t>(end);
  // Example: buffer "abc", x typed at position 1 (start 1, end 1): length 3 - 0 + 1 = 4, new
  // buffer "axbc"; a backspace after b (start 1, end 2, nothing inserted) gives "ac".
  const size_t length = have - (to - from) + inserted;
  char* next = XtMalloc(static_cast<Cardinal>(length + 1));
  if (from > 0) memcpy(next, *buffer, from);
  if (inserted == 1) next[from] = block->ptr[0];
  if (have > to) memcpy(next + from + inserted, *buffer + to, have - to);
  next[length] = '\0';
  FreeWiped(*buffer);
  *buffer = next;
  // The real character is kept in the buffer; the widget inserts an asterisk instead.
  if (inserted == 1) block->ptr[0] = '*';
}

void WipePasswordFields() {
  for (char** buffer : {&accountPasswordBuffer, &computerPasswordBuffer,
                        &computerPasswordConfirmBuffer, &newUserPasswordBuffer,
                        &newUserPasswordConfirmBuffer}) {
    FreeWiped(*buffer);
    *buffer = nullptr;
  }
}

std::string BindPasswordField(int maskKind, const std::string& text) {
  char** buffer = PasswordBuffer(maskKind);
  if (text.empty()) {
    SetBuffer(buffer, nullptr);
    return std::string();
  }
  // All asterisks: with buffer "secret", "******" keeps it and is shown again, while "***" drops
  // it.
  if (text.find_first_not_of('*') == std::string::npos) {
    if (*buffer != nullptr && strlen(*buffer) == text.size()) return text;
    SetBuffer(buffer, nullptr);
    return std::string();
  }
  // The returned mask has one asterisk per byte, which is the buffer's length.
  SetBuffer(buffer, text.c_str());
  return std::string(text.size(), '*');
}
