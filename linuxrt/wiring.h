// Builds the machine the programs run on from the environment, as an
// emulator reads its machine configuration:
//   PICDL_PORT   what the third serial port is wired to: "sim" for the
//                simulated camera, or a host serial device path; unset means
//                /dev/ttyS2, the host's third serial port
//   PICDL_CARD   the simulated camera's card folder
//   PICDL_SIM    the simulated camera's options, passed on as they are
//   PICDL_CLOCK  "real" (default) or "virtual"
//   PICDL_TRACE  file to write the line's trace to
#ifndef PICDL_LINUXRT_WIRING_H
#define PICDL_LINUXRT_WIRING_H

#include <memory>

#include "pc/machine.h"

namespace linuxrt {

// The line is made when the program first reaches for its port; one that
// cannot be had is reported then, in one line on standard error, and the
// port stays absent (the BIOS table entry stays 0). A variable that names
// no machine (a bad PICDL_CLOCK, an empty PICDL_PORT, the virtual clock
// with a host device) throws, with the variable and its value in the
// message, before anything is opened.
std::unique_ptr<pc::Machine> MachineFromEnvironment();

}  // namespace linuxrt

#endif
