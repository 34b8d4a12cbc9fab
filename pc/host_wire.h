// A wire to a host serial device (a real port, a USB adapter, a pty).
#ifndef PICDL_PC_HOST_WIRE_H
#define PICDL_PC_HOST_WIRE_H

#include <memory>
#include <string>

#include "clock.h"
#include "wire.h"

namespace pc {

// Opens the device at path. On failure returns null with a one-line reason
// in *error.
std::unique_ptr<Wire> MakeHostWire(const std::string& path, Clock& clock, std::string* error);

}  // namespace pc

#endif
