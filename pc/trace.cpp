#include "trace.h"

#include <cinttypes>

namespace pc {

Trace::Trace(const std::string& path) {
    if (!path.empty()) file_ = std::fopen(path.c_str(), "w");
}

Trace::~Trace() {
    if (file_) std::fclose(file_);
}

static void PrintTime(std::FILE* file, Nanos t) {
    std::fprintf(file, "%" PRIu64 ".%06" PRIu64, t / kSecond, (t % kSecond) / kMicro);
}

void Trace::byte(Nanos t, Direction direction, uint32_t rate, uint8_t value, bool garbled) {
    if (!file_) return;
    PrintTime(file_, t);
    std::fprintf(file_, " %s %" PRIu32 " %02x%s\n",
                 direction == Direction::ToFarEnd ? "pc>cam" : "cam>pc", rate, value,
                 garbled ? " garbled" : "");
}

void Trace::note(Nanos t, const std::string& text) {
    if (!file_) return;
    PrintTime(file_, t);
    std::fprintf(file_, " # %s\n", text.c_str());
}

void Trace::flush() {
    if (file_) std::fflush(file_);
}

}  // namespace pc
