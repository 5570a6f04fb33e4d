// Password fields: the buffers that hold what is typed into them, and the
// masking that keeps each field showing asterisks only.
//
// A password field shows one asterisk per character; the real characters
// live in the buffer of the field's kind, one buffer per kind:
// 0 accountPasswordBuffer (the login page's account password),
// 1 computerPasswordBuffer (Settings: this computer's password),
// 2 computerPasswordConfirmBuffer (its confirmation), 3 newUserPasswordBuffer
// (the new user page's password), 4 newUserPasswordConfirmBuffer (its
// confirmation). The masking handler applies every change of the field to
// the buffer at the same positions (typing at any place, replacing a
// selection, deleting backwards or forwards), so field and buffer always
// have the same length. Changes that cannot be mapped one character to one
// asterisk are refused: blocks of several characters (a paste), positions
// beyond the buffer, and text in another format.
//
// Ownership: the buffers are XtMalloc'ed texts owned by this module, null
// until something is typed into a field of their kind; they are never
// cleared on their own (pages read them for the password itself).
// WipePasswordFields overwrites and frees them all (at exit); a buffer that
// is replaced is overwritten before it is freed. Only the user-interface
// thread uses them. BaseWin::AddEditBoxC builds the fields.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

enum : int {
  kMaskAccount = 0,
  kMaskComputer = 1,
  kMaskComputerConfirm = 2,
  kMaskNewUser = 3,
  kMaskNewUserConfirm = 4,
  kMaskKinds = 5
};

// The five buffers. They are process-wide, not members of a page, because
// they outlive the page objects: a page is built anew on each visit (Back,
// then Next again) and its fields show asterisks for what the buffer kept
// from the earlier visit (BindPasswordField); the page reads the buffer when
// it hands its fields over. Only the user-interface thread (the masking
// handlers, the pages, WipePasswordFields at exit) touches them.
extern char* accountPasswordBuffer;          // kMaskAccount
extern char* computerPasswordBuffer;         // kMaskComputer
extern char* computerPasswordConfirmBuffer;  // kMaskComputerConfirm
extern char* newUserPasswordBuffer;          // kMaskNewUser
extern char* newUserPasswordConfirmBuffer;   // kMaskNewUserConfirm

// Overwrites and frees the five buffers (null afterwards).
void WipePasswordFields();

// The buffer variable of a mask kind (0..4), or null for another kind.
char** PasswordBuffer(int maskKind);

// The text a new password field of `maskKind` (0..4) shows for the initial
// `text`, with the kind's buffer brought into step:
// - empty: the buffer is dropped (nothing typed into this field yet);
// - asterisks as many as the buffer holds characters (a page rebuilt with
//   what it read from the field before): the buffer is kept;
// - other asterisks: they stand for nothing known, field and buffer start
//   empty;
// - a real text: it becomes the buffer, the field shows its asterisks.
std::string BindPasswordField(int maskKind, const std::string& text);

// The masking handler of every password field (its modify-verify and
// activate callback): clientData is the field's buffer variable, the
// PasswordBuffer of its kind, so the handler names no buffer itself.
// User-interface thread only.
void MaskPasswordField(Widget w, XtPointer clientData, XtPointer callData);
