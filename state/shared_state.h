// Process-wide shared state of the installer.
//
// The wizard pages, the account steps and the settings file all meet in
// these plain globals (the account requests themselves take and return
// values, protocol/account_requests.h). They live for the whole process; the transport never
// reads or writes them. Which thread touches them:
// - The user-interface thread (the unattended mode's only thread) owns them:
//   the pages copy their fields in and read the requests' results out.
// - An account request run for a page (gui/account_request.h) runs on the
//   request thread (road/background_request.h) with values only: its form
//   and site are copied out of the globals on the user-interface thread
//   before it starts (road/account_steps.h), and its answer comes back by
//   value in the end record, which the user-interface thread keeps into the
//   globals (accountUserId, accountOwnerId, accountComputerId, computerPasswordDigest, accountSequence)
//   once accepted. The request thread never
//   touches them, so a request abandoned by Cancel changes nothing here.
//   Why a request failed is part of its result (protocol/request.h).
// - After Finish, the deployment thread (deployment/background_deploy.h)
//   reads them, while the user-interface thread only shows its progress;
//   the deployment's end record, and the join that follows it, order what
//   the user-interface thread does afterwards.
// Text buffers have the fixed widths below (text[N] holds at most N-1
// characters); every writer must copy with a bound (xstrlcpy) so that a long
// value from the network or the user is cut to fit, never copied past the end.
//
// Wide texts are 16-bit units (char16_t), zero-terminated.
#pragma once

#include <cstdint>

// Buffer widths, named so that writers can bound their copies.
enum : unsigned {
  kTextLarge = 1024,   // identifiers, passwords, computer name
  kTextLogin = 25,     // szLogin
  kTextPerson = 50,    // szName, szSurname, szCompany, szTelephone
  kTextMail = 300,     // szMail
};

// What the wizard's edit fields and the unattended mode's options accept:
// at most one character less than the buffer the text is copied into, and
// passwords (account and computer) of at least kMinPasswordChars. The
// wizard's labels and the unattended mode's messages write these numbers
// out ("minimum of 6 characters each.", "longer than 24 characters").
enum : unsigned {
  kMaxLoginChars = kTextLogin - 1,    // szLogin
  kMaxPersonChars = kTextPerson - 1,  // szName, szSurname, szCompany, szTelephone
  kMaxMailChars = kTextMail - 1,      // szMail
  kMaxLargeChars = kTextLarge - 1,    // szUsrPwd, szComputer, szComputerPwd
  kMinPasswordChars = 6,
};

// Server hosts (as written, ":port" kept) and ports, filled from the
// embedded parameter block, for the settings file and the messages. Where a
// request goes (scheme, host, port, pin, proxy) is read once with them into
// StampedServer (state/params.h), which the requests take.
extern char* szNode;
extern char* szCentralNode;
extern int32_t iPortNode;
extern int32_t iPortCentralNode;
// The SHA-256 that the service package must have, from the block's
// sha256(...) entry; hasPackageDigest is false when the block has none.
extern bool hasPackageDigest;
extern unsigned char packageDigest[32];

// Owner identifier; always an allocation of at least kTextLarge bytes once the
// parameter block has been read (the login answer overwrites it in place).
extern char* accountOwnerId;

extern char accountUserId[kTextLarge];
extern char szUsrPwd[kTextLarge];
extern char szLogin[kTextLogin];
extern char szComputer[kTextLarge];
extern char accountComputerId[kTextLarge];
extern char szComputerPwd[kTextLarge];
extern char computerPasswordDigest[kTextLarge];
extern char szName[kTextPerson];
extern char szSurname[kTextPerson];
extern char szCompany[kTextPerson];
extern char szTelephone[kTextPerson];
extern char szMail[kTextMail];
extern char szCountry[kTextLarge];
extern uint32_t uiCodeCountry;
extern uint32_t accountSequence;
// The install log's file name belongs to the log (util/log.h: SetLogName, LogName).

// The built-in keys, as wide and narrow literals.
extern const char16_t kEncryptKeyW[];   // "qorvantimel"
extern const char16_t kDefaultPwdW[];   // "plumvexorinated"
extern const char kDefaultPwdA[];       // "plumvexorinated"

// Overwrites a text buffer of `size` bytes with zeros in a way the compiler
// cannot leave out (the buffer is not read again before it is).
void WipeText(char* text, std::size_t size);
// Wipes the typed passwords (szUsrPwd, szComputerPwd). The requests call it
// once their digests and checksums are made; main at exit.
void WipePasswords();

// Resets every global above to its value at program start (tests use it to
// start each case from a clean state). Does not free the node and owner texts.
void ResetSharedState();
