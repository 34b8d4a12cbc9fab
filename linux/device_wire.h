// A wire to a host serial device (a real port, a USB adapter, a pty).
#ifndef PICDL_LINUX_HOST_WIRE_H
#define PICDL_LINUX_HOST_WIRE_H

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace linuxhost {

// Opens the device at path. On failure returns null with a one-line reason
// in *error. The trace, when given, gets the wire's notes (a speed the host
// cannot set, a hangup); the UART traces the bytes.
std::unique_ptr<pc::Wire> MakeHostWire(const std::string& path, pc::Clock& clock, std::string* error,
                                   pc::Trace* trace = nullptr);

}  // namespace linuxhost

#endif
