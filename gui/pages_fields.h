// Helpers shared by the registration's pages (gui/registration_pages.h):
// the texts of the alerts their front end shows over them, reading an edit
// field, the asterisk text of a password buffer, and taking a password out
// of its field.
//
// The pages own what is typed into them: the fields' texts and the password
// buffers of gui/password_fields.h. A password leaves its page only by
// TakePassword, which empties the field and wipes the buffer behind it.
// Preconditions: the user-interface thread.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

// The alerts of the field checks and of the server's refusals (shown by the
// front end through BaseWin::MessageBox, which translates them).
extern const char kMsgIncomplete[];      // "You must complete all the information requested."
extern const char kMsgPasswordShort[];   // "Your password must be at least 6 characters long."
extern const char kMsgPasswordDiffers[]; // "The password and confirm password fields must be identical."
extern const char kMsgLoginRefused[];    // "Incorrect username or password."
extern const char kMsgMailRefused[];     // "mail data error"
// Shown instead of an empty server message when a request failed without
// an answer from the server (unreachable, broken answer).
extern const char kMsgNoAnswer[];

// The text of edit field `w` ("" for none).
std::string FieldText(Widget w);

// As many '*' as `buffer` holds characters; empty for a null buffer. A
// password field rebuilt with this text is in step with its buffer.
std::string MaskOf(const char* buffer);

// The password typed into `field`, a password field of `maskKind`
// (kMaskAccount...): a copy of its buffer; the field is emptied and the buffer
// wiped, so the page keeps nothing of it.
std::string TakePassword(Widget field, int maskKind);
