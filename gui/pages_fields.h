// Helpers shared by the page checks: the refusal messages, reading edit
// fields into page-owned storage, the asterisk text of a password buffer,
// and the refusals.
//
// The installation record only points at texts; the pages own them. A field
// is read into a std::string that belongs to the page module for the whole
// run, and the record's pointer is set to that string, so a text read on an
// earlier visit is released when the field is read again (nothing leaks,
// nothing dangles while the record points at it).
#pragma once

#include <X11/Intrinsic.h>

#include <string>

#include "gui/account_request.h"
#include "road/field_checks.h"

// The refusal messages of the checks.
extern const char kMsgIncomplete[];      // "You must complete all the information requested."
extern const char kMsgPasswordShort[];   // "Your password must be at least 6 characters long."
extern const char kMsgPasswordDiffers[]; // "The password and confirm password fields must be identical."
extern const char kMsgLoginRefused[];    // "Incorrect username or password."
extern const char kMsgMailRefused[];     // "mail data error"
// Shown instead of an empty server message when a request failed without
// an answer from the server (unreachable, broken answer).
extern const char kMsgNoAnswer[];

// Reads the text of edit field `w` into `store` and points `field` at it.
// Returns the length in bytes (0 for an empty field).
int ReadField(Widget w, std::string& store, const char*& field);

// As many '*' as `buffer` holds characters; empty for a null buffer. A
// password field rebuilt with this text is in step with its buffer.
std::string MaskOf(const char* buffer);

// Shows `message` in a message dialog and returns false.
bool Refuse(const char* message);

// Refusal after a failed request whose page shows the server's message:
// the result's server message, or kMsgNoAnswer when the server left none;
// for the transport's results from DL_HTTP_STATUS on, their
// TransportResultText.
bool RefuseWithServerMessage(const RequestResult& result);

// The end of a page's request: true when the server accepted. A refusal
// shows `refusal`, or with null the server's message
// (RefuseWithServerMessage); a request without an answer shows kMsgNoAnswer,
// and a cancelled one nothing (the page is ending).
bool ServerAccepts(RequestVerdict verdict, const RequestResult& result,
                   const char* refusal = nullptr);

// The page's request with its form taken now from what the page set
// (TakeAccountForm, TakeComputerForm: road/account_steps.h). The job owns
// the form and wipes its password once sent.
AccountRequest WithAccountForm(AccountAnswer (*send)(const RequestSite&, const AccountForm&));
AccountRequest WithComputerForm();

// The verdict of the road's field checks (road/field_checks.h) on the page:
// true when accepted; otherwise its message in a dialog (kMsgIncomplete,
// kMsgPasswordShort, kMsgPasswordDiffers; the edit fields hold no more than
// their field takes, so a text too long cannot come from a page) and false.
bool FieldsAccepted(FieldCheck check);
