// Builds the machine the programs run on from the environment, as an
// emulator reads its machine configuration, the same way on every host:
//   PICDL_PORT   what the third serial port is wired to: "sim" for the
//                simulated camera, or a host serial device as the host names
//                it (a path on Linux; COMn or \\.\COMn on Windows); unset
//                means the host's third serial port (/dev/ttyS2, COM3)
//   PICDL_CARD   the simulated camera's card folder; unset: the host's
//                default (Platform::defaultCard)
//   PICDL_SIM    the simulated camera's options, passed on as they are
//   PICDL_CLOCK  "real" (default) or "virtual"
//   PICDL_TRACE  file to write the line's trace to
//   PICDL_FILE_TIME  "taken" (default): a picture is dated when it was
//                taken, as its Exif block says; "download": when written
// A variable set to the empty string is taken as unset, every one of them,
// as DOS's SET NAME= removes the name.
#ifndef PICDL_WIRING_WIRING_H
#define PICDL_WIRING_WIRING_H

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pc/host.h"
#include "pc/machine.h"

namespace wiring {

// What differs from one host to the next.
struct Platform {
    pc::Host& host;
    const char* defaultPort;  // PICDL_PORT unset
    const char* deviceWord;   // what messages call a host serial device: "device"
    std::string defaultCard;  // PICDL_CARD unset (sim::CardDirFor the program)
};

// The machine the variables name.
struct Settings {
    pc::Clock::Mode clock = pc::Clock::Mode::Real;  // Paced for the real clock with the simulated camera
    std::string port;                               // "sim" or a host serial device
    std::string tracePath;                          // empty: no trace
    bool fileDates = true;
    std::string card;        // with port "sim"
    std::string simOptions;  // with port "sim"
};

// A variable's value, or nullptr when it is not set.
using Lookup = std::function<const char*(const char* name)>;

// Reads the variables through lookup alone. A variable that names no
// machine (a bad PICDL_CLOCK or PICDL_FILE_TIME, the virtual clock with a
// host device) gives nothing, with one line in *error naming the variable
// and its value (no "picdl: " before it).
std::optional<Settings> ParseEnvironment(const Lookup& lookup, const Platform& platform, std::string* error);

// The machine from the process's environment. The line is made when the
// program first reaches for its port; one that cannot be had is reported
// then, in one line on standard error, and the port stays absent (the BIOS
// table entry stays 0). A variable that names no machine throws, with the
// message of ParseEnvironment, before anything is opened.
std::unique_ptr<pc::Machine> MachineFromEnvironment(const Platform& platform);

// What main does once the host's endings are in place: builds the machine
// (a variable that names none is one line and status 1), runs the program
// (dos_main) and ends it the DOS way.
int Run(const Platform& platform, int (*program)(int argc, char** argv), int argc, char** argv);

}  // namespace wiring

#endif
