// The plain byte channel: the bytes of an http:// exchange go straight onto
// the TCP socket. The descriptor must be connected and non-blocking; the
// channel neither owns nor closes it (see net/byte_channel.h).
#pragma once

#include <memory>

#include "net/byte_channel.h"

std::unique_ptr<ByteChannel> NewPlainChannel(int fd);
