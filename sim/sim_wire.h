// The simulated camera on the line of the stand-in PC's UART, in the same
// process, paced by the machine's clock.
#ifndef PICDL_SIM_SIM_WIRE_H
#define PICDL_SIM_SIM_WIRE_H

#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/trace.h"
#include "pc/wire.h"

namespace sim {

class Camera;

// Builds the camera serving cardDir with the given options (packet size,
// fault options; see README.md). trace may be null. On a bad folder or
// option, returns null with a one-line reason in *error.
std::unique_ptr<pc::Wire> MakeSimWire(pc::Clock& clock, pc::Trace* trace,
                                      const std::string& cardDir,
                                      const std::string& options, std::string* error);

// The camera behind a wire made by MakeSimWire, for tests that ask for its
// record.
Camera& CameraOf(pc::Wire& wire);

}  // namespace sim

#endif
