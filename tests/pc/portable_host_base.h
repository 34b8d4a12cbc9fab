// A test's own host: what it does not override is the machine's portable
// host (no console output, no keys, the trace through the C library), and
// it never ends the process.
#ifndef PICDL_TESTS_PC_PORTABLE_HOST_BASE_H
#define PICDL_TESTS_PC_PORTABLE_HOST_BASE_H

#include <cstdlib>
#include <memory>
#include <string>

#include "pc/host.h"

namespace pc {

class PortableHostBase : public Host {
public:
    std::unique_ptr<ConsoleOutput> consoleOutput(int handle) override { return PortableHost().consoleOutput(handle); }
    std::unique_ptr<KeyInput> keyboard() override { return PortableHost().keyboard(); }
    std::unique_ptr<TraceFile> openTrace(const std::string& path) override { return PortableHost().openTrace(path); }
    std::string endingName(Ending ending) const override { return PortableHost().endingName(ending); }
    Ending closedOutputEnding() const override { return PortableHost().closedOutputEnding(); }
    int endingStatus(Ending ending) const override { return PortableHost().endingStatus(ending); }
    [[noreturn]] void endBy(Ending) override { std::abort(); }
};

}  // namespace pc

#endif
