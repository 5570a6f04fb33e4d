// Password fields: the buffers that hold what is typed into them, and the
// masking that keeps each field showing asterisks only.
//
// A password field shows one asterisk per character; the real characters
// live in the buffer of the field's kind, one buffer per kind:
// 0 userPasswd (login), 1 macPasswd (machine), 2 remacPasswd (machine
// confirmation), 3 newPasswd (new account), 4 renewPasswd (new account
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
  kMaskUser = 0,
  kMaskMachine = 1,
  kMaskMachineConfirm = 2,
  kMaskNew = 3,
  kMaskNewConfirm = 4,
  kMaskKinds = 5
};

extern char* userPasswd;
extern char* macPasswd;
extern char* remacPasswd;
extern char* newPasswd;
extern char* renewPasswd;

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

// The masking handlers of the five kinds (modify-verify and activate
// callbacks of the field; exposed for tests).
void MaskUserPasswd(Widget w, XtPointer clientData, XtPointer callData);
void MaskMacPasswd(Widget w, XtPointer clientData, XtPointer callData);
void MaskRemacPasswd(Widget w, XtPointer clientData, XtPointer callData);
void MaskNewPasswd(Widget w, XtPointer clientData, XtPointer callData);
void MaskRenewPasswd(Widget w, XtPointer clientData, XtPointer callData);

// The masking handler of a mask kind (0..4), or null for another kind.
XtCallbackProc MaskHandler(int maskKind);
