// The account and machine requests of the installation wizard.
//
// Each request reads its values from the shared globals
// (state/shared_state.h), sends them through the request exchange of
// protocol/request.h to where the parameter block says requests go
// (StampedServer, state/params.h), and stores what the server answers back
// into the globals. All of them return true on success (lLastErrorCode is
// then kRequestOk, 0); on failure lLastErrorCode holds the cause and, for a
// server message, the text is in szMsgError. Values from the answer are cut
// to fit their globals.
//
// Road of an existing user: RequestLoginUser, then RequestMachineData. Road
// of a new user: RequestCheckMailData, RequestNewUserAccount, then
// RequestMachineData. Each blocks its caller for the duration of its POSTs;
// the wizard runs them on a thread of its own (gui/account_request.h).
// `waitPeriodMs` is each POST's wait for data (0, and the forms without it:
// the transport's default of 30 seconds). IsNoAnswerCode (protocol/request.h)
// tells a failure without an answer from a refusal.
#pragma once

class CSimpleBuffer;

// Script paths below the node host.
extern const char kLoginScript[];      // "main/interfaces/login.asp"
extern const char kCheckMailScript[];  // "main/interfaces/CheckMail.asp"
extern const char kNewAccountScript[]; // "main/interfaces/alta.asp"
extern const char kMachineScript[];    // "main/interfaces/machine.asp"

// Login of an existing user: login, password digest, lang, node. Fills
// szUsrId, the owner text (szOwnerId) and, when the answer has CODE, szCard
// with bExtendedAuth true.
bool RequestLoginUser();
bool RequestLoginUser(unsigned waitPeriodMs);
// Acceptance of a new user's personal data (the country as text).
bool RequestCheckMailData();
bool RequestCheckMailData(unsigned waitPeriodMs);
// Creation of the new account (the country as its code); fills szUsrId.
// Writes trace lines on standard output.
bool RequestNewUserAccount();
bool RequestNewUserAccount(unsigned waitPeriodMs);
// The password digest of szComputerPwd into szCryptComputerPwd.
void DigestComputerPassword();
// Registration of this computer under szUsrId; draws dwSeq and fills
// szComputerID and, when the answer has RndPass, szCryptComputerPwd.
bool RequestMachineData();
bool RequestMachineData(unsigned waitPeriodMs);

// The answer parsers, run on the answer body of their request.
bool GetResponseLoginUser(CSimpleBuffer* response);
bool GetResponseCheckMailData(CSimpleBuffer* response);
bool GetResponseNewUserAccount(CSimpleBuffer* response);
bool GetResponseMachineData(CSimpleBuffer* response);
