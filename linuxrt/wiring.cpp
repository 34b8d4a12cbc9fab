#include "linuxrt/wiring.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "linux/host.h"
#include "linux/device_wire.h"
#include "sim/card.h"
#include "sim/sim_wire.h"

namespace linuxrt {

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

}  // namespace

std::unique_ptr<pc::Machine> MachineFromEnvironment() {
    pc::MachineConfig config;
    config.host = &linuxhost::LinuxHost();
    config.testMode = false;
    config.hostKeyboard = true;
    std::string clock = Env("PICDL_CLOCK", "real");
    if (clock == "virtual") {
        config.clock = pc::Clock::Mode::Virtual;
    } else if (clock == "real") {
        config.clock = pc::Clock::Mode::Real;
    } else {
        throw std::runtime_error("PICDL_CLOCK=" + clock + ": expected real or virtual");
    }
    // Checked before anything is made, the trace included.
    std::string port = Env("PICDL_PORT", "/dev/ttyS2");
    if (port.empty()) throw std::runtime_error("PICDL_PORT is empty: expected sim or a serial device");
    // Virtual time jumps to the next event, and only the simulated camera
    // makes events: a real device would be flooded with wake bytes.
    if (config.clock == pc::Clock::Mode::Virtual && port != "sim")
        throw std::runtime_error("PICDL_CLOCK=virtual needs PICDL_PORT=sim, not the device " + port);
    // With the camera in the process the real clock is kept by pacing
    // virtual time: the exchange is the same, and the process sleeps once
    // per stretch instead of once per character.
    if (config.clock == pc::Clock::Mode::Real && port == "sim") config.clock = pc::Clock::Mode::Paced;
    config.tracePath = Env("PICDL_TRACE", "");
    auto machine = std::make_unique<pc::Machine>(config);

    // The line is made when the program first reaches for its port, so that
    // a run that ends on its command line never opens or changes a device.
    pc::Machine* m = machine.get();
    if (port == "sim") {
        std::string card = Env("PICDL_CARD", sim::DefaultCardDir().c_str());
        std::string options = Env("PICDL_SIM", "");
        m->connectOnFirstUse([m, card, options](std::string* error) {
            std::unique_ptr<pc::Wire> wire = sim::MakeSimWire(m->clock(), m->trace(), card, options, error);
            if (!wire) *error = "simulated camera (" + card + "): " + *error;
            return wire;
        });
    } else {
        m->connectOnFirstUse([m, port](std::string* error) {
            std::unique_ptr<pc::Wire> wire = linuxhost::MakeHostWire(port, m->clock(), error, m->trace());
            if (!wire) *error = "picdl: " + *error;  // the reason names the device
            return wire;
        });
    }
    return machine;
}

}  // namespace linuxrt
