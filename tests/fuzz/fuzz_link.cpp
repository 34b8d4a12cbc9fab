#include "tests/fuzz/fuzz_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "serial/serial.h"
#include "tests/support/script_wire.h"

namespace fuzz {
namespace {

// Virtual time without a byte either way after which Ctrl-C ends the run:
// longer than the read time-outs, so they are reached first.
constexpr pc::Nanos kQuietEnd = 12 * pc::kSecond;

// Output files go to a folder of our own, entered for each input (the
// fuzzer's own paths stay relative to where it was started), emptied after
// it and removed at exit. A plain array, so that it outlives the exit handler.
char workDir[] = "/tmp/picdl-fuzz-XXXXXX";
int startDir = -1;

void EmptyWorkDir() {
    for (const auto& entry : std::filesystem::directory_iterator(workDir)) std::filesystem::remove(entry.path());
}

void EnterWorkDir() {
    static const bool entered = [] {
        startDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (startDir < 0 || mkdtemp(workDir) == nullptr) std::abort();
        std::atexit([] {
            EmptyWorkDir();
            rmdir(workDir);
        });
        return true;
    }();
    (void)entered;
    if (chdir(workDir) != 0) std::abort();
}

void LeaveWorkDir() {
    EmptyWorkDir();
    if (fchdir(startDir) != 0) std::abort();
}

struct Feeder {
    pc::Machine& machine;
    pc::ScriptWire& wire;
    const uint8_t* data;
    size_t size;
    pc::Nanos lineFree = 0;
    std::optional<pc::Clock::EventId> watchdog;
    bool endSet = false;  // the input is spent and the end is set

    // The next chunk onto the line, behind what is still arriving.
    void next() {
        // Once the input is spent the end is not put off by what the program
        // writes: the wake loop writes for as long as nothing answers.
        if (endSet) return;
        if (size > 0) {
            size_t n = data[0];
            data++;
            size--;
            if (n > size) n = size;
            std::vector<uint8_t> bytes(data, data + n);
            data += n;
            size -= n;
            uint32_t rate = machine.uart().bitRate();
            if (!bytes.empty() && rate != 0)
                lineFree = wire.arrive(std::max(lineFree, machine.clock().now()), bytes, rate);
        }
        // The program writes nothing for a while after the line went quiet:
        // it waits for bytes that will not come (input spent, or a chunk
        // too short for what it reads).
        if (watchdog) machine.clock().cancel(*watchdog);
        pc::Machine* m = &machine;
        watchdog = machine.clock().schedule(std::max(lineFree, machine.clock().now()) + kQuietEnd,
                                            [m] { m->raiseSigint(); });
        endSet = size == 0;
    }
};

}  // namespace

uint32_t Take(const uint8_t*& data, size_t& size, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n && size > 0; ++i, ++data, --size) value |= static_cast<uint32_t>(*data) << (8 * i);
    return value;
}

void RunAgainstCamera(const uint8_t* data, size_t size, const std::function<void()>& body) {
    EnterWorkDir();
    pc::MachineConfig config;
    config.clock = pc::Clock::Mode::Virtual;
    config.testMode = true;
    pc::Machine machine(config);
    auto owned = std::make_unique<pc::ScriptWire>(machine.clock());
    pc::ScriptWire& wire = *owned;
    machine.connect(std::move(owned));

    Feeder feeder{machine, wire, data, size, 0, std::nullopt};
    wire.onSend = [&feeder](const pc::ScriptWire::Byte&) { feeder.next(); };
    try {
        if (SerialOpen(1) != 0) std::abort();
        feeder.next();
        body();
        SerialClose(0);
    } catch (const pc::ProgramEnd&) {
        // Every ending of the program closes the port first.
    }
    if (SerialDriver.ring != nullptr) std::abort();  // the port was left open
    // To see what an input did: the program's console and the files it left.
    if (std::getenv("PICDL_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "%s%s%s", machine.console().out().c_str(), machine.console().buffered().c_str(),
                     machine.console().err().c_str());
        for (const auto& entry : std::filesystem::directory_iterator(workDir))
            std::fprintf(stderr, "[file %s, %ju bytes]\n", entry.path().filename().c_str(),
                         static_cast<uintmax_t>(entry.file_size()));
    }
    wire.onSend = nullptr;
    LeaveWorkDir();
}

}  // namespace fuzz
