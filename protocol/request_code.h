// Names of the account requests' failure codes, for the install log.
//
// A request gives its cause as RequestResult::Code (protocol/request.h): 0 on
// success, a transport result (DL_*, net/download.h) when the POST failed,
// or one of the negative answer codes of protocol/request.h when the answer
// refused or could not be read. RequestCodeName gives the transport's name
// for 0 and the positive codes (net/transport_result.h: "DL_OK",
// "DL_TIMEOUT", "DL_UNKNOWN" outside its table) and "ERR_SERVER_MESSAGE",
// "ERR_MISSING_KEY", "ERR_EMPTY_RESPONSE", "ERR_NO_TEXT", "ERR_NOT_HEX" for
// the answer codes; another negative code gets "ERR_UNKNOWN". A static
// text, never null.
#pragma once

#include <cstdint>

const char* RequestCodeName(int32_t code);
