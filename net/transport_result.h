// Names and user messages of the transport's results (the DL_* codes of
// net/download.h).
//
// TransportResultName gives the code's name for the install log ("DL_TIMEOUT");
// TransportResultText the sentence that the wizard, the outcome page and the
// unattended mode show to the user. Both return static texts, never null: a
// code outside the table gets "DL_UNKNOWN" and a general sentence.
#pragma once

const char* TransportResultName(int result);
const char* TransportResultText(int result);
