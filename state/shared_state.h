// The widths and built-in keys that the account steps, the pages and the
// settings file share, and the wiping of a password's text.
//
// The installation's values themselves are no longer process-wide: the
// parameter block is read into a StampedServer (state/params.h) and the
// account into a RegisteredAccount (state/registered_account.h), each owned
// by the road that made it and handed down. Texts that were copied into
// fixed buffers keep the widths below (text[N] holds at most N-1
// characters), and the account steps cut what they keep to the same
// widths, so a long value from the network or the user is cut as before.
//
// Wide texts are 16-bit units (char16_t), zero-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

// Buffer widths, named so that writers can bound their copies.
enum : unsigned {
  kTextLarge = 1024,   // identifiers, passwords, computer name
  kTextLogin = 25,     // the account's user name
  kTextPerson = 50,    // name, surname, company, telephone
  kTextMail = 300,     // mail
};

// What the wizard's edit fields and the unattended mode's options accept:
// at most one character less than the buffer the text is copied into, and
// passwords (account and computer) of at least kMinPasswordChars. The
// wizard's labels and the unattended mode's messages write these numbers
// out ("minimum of 6 characters each.", "longer than 24 characters").
enum : unsigned {
  kMaxLoginChars = kTextLogin - 1,    // the user name
  kMaxPersonChars = kTextPerson - 1,  // name, surname, company, telephone
  kMaxMailChars = kTextMail - 1,      // mail
  kMaxLargeChars = kTextLarge - 1,    // passwords, the computer's name
  kMinPasswordChars = 6,
};

// The built-in keys, as wide and narrow literals.
extern const char16_t kEncryptKeyW[];   // "qorvantimel"
extern const char16_t kDefaultPwdW[];   // "plumvexorinated"
extern const char kDefaultPwdA[];       // "plumvexorinated"

// Overwrites a text buffer of `size` bytes with zeros in a way the compiler
// cannot leave out (the buffer is not read again before it is).
void WipeText(char* text, std::size_t size);
