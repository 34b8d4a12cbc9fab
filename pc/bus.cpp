/*
 * Registers device ranges and scans them in mapping order when the remembered range does not
 * match; a hit is remembered for the next access.
 */
#include "pc/bus.h"

namespace pc {

void Bus::map(uint16_t first, uint16_t count, Reader reader, Writer writer) {
    ranges_.push_back(Range{first, count, std::move(reader), std::move(writer)});
}

const Bus::Range* Bus::search(uint16_t port) const {
    for (size_t i = 0; i < ranges_.size(); ++i) {
        if (port >= ranges_[i].first && port - ranges_[i].first < ranges_[i].count) {
            lastHit_ = i;
            return &ranges_[i];
        }
    }
    return nullptr;
}

}  // namespace pc
