#include "linuxrt/wiring.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/host_wire.h"
#include "sim/card.h"
#include "sim/sim_wire.h"

namespace pc {

namespace {

std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

}  // namespace

std::unique_ptr<Machine> MachineFromEnvironment() {
    MachineConfig config;
    config.testMode = false;
    config.hostKeyboard = true;
    std::string clock = Env("PICDL_CLOCK", "real");
    if (clock == "virtual") {
        config.clock = Clock::Mode::Virtual;
    } else {
        if (clock != "real")
            std::fprintf(stderr, "PICDL_CLOCK=%s: expected real or virtual; using real\n", clock.c_str());
        config.clock = Clock::Mode::Real;
    }
    config.tracePath = Env("PICDL_TRACE", "");
    auto machine = std::make_unique<Machine>(config);

    std::string port = Env("PICDL_PORT", "/dev/ttyS2");
    std::string error;
    std::unique_ptr<Wire> wire;
    if (port == "sim") {
        std::string card = Env("PICDL_CARD", sim::DefaultCardDir().c_str());
        wire = sim::MakeSimWire(machine->clock(), machine->trace(), card, Env("PICDL_SIM", ""), &error);
        if (!wire) port = "simulated camera (" + card + ")";
    } else {
        wire = MakeHostWire(port, machine->clock(), &error, machine->trace());
        if (!wire) port = "picdl";  // the reason names the device
    }
    if (wire) {
        machine->connect(std::move(wire));
    } else {
        std::fprintf(stderr, "%s: %s\n", port.c_str(), error.c_str());
    }
    return machine;
}

}  // namespace pc
