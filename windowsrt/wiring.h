// Builds the machine the Windows programs run on from the environment:
//   PICDL_PORT   what the third serial port is wired to: "sim" for the
//                simulated camera, or a COM port (COMn, \\.\COMn); unset
//                means COM3, the third port, as on the DOS machine
//   PICDL_CARD   the simulated camera's card folder; unset: the card folder
//                beside the .exe, else (in the build tree) the source card
//   PICDL_SIM    the simulated camera's options, passed on as they are
//   PICDL_CLOCK  "real" (default) or "virtual"
//   PICDL_TRACE  file to write the line's trace to
#ifndef PICDL_WINDOWSRT_WIRING_H
#define PICDL_WINDOWSRT_WIRING_H

#include <memory>

#include "pc/machine.h"

namespace windowsrt {

// As the Linux programs' wiring: the line is made when the program first
// reaches for its port; one that cannot be had is one line on standard
// error, and the port stays absent. A variable that names no machine throws.
std::unique_ptr<pc::Machine> MachineFromEnvironment();

}  // namespace windowsrt

#endif
