// Tests of the serial driver against the stand-in PC's models: a machine in
// virtual time whose UART is mapped at a chosen base port through a
// recorder, so a test sees every register access in order (with the 8259
// mask at that moment) and can override what a register reads.
#ifndef PICDL_TESTS_SERIAL_SERIAL_FIXTURE_H
#define PICDL_TESTS_SERIAL_SERIAL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "pc/machine.h"
#include "seam/pc_hardware.h"
#include "serial/serial.h"
#include "tests/support/script_wire.h"

namespace serialtest {

using Bytes = std::vector<uint8_t>;
using pc::Nanos;

struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
    uint8_t picMask;  // the 8259 mask register when the access happened
    bool operator==(const Access&) const = default;
};

inline Access Wr(uint16_t port, uint8_t value) { return Access{true, port, value, 0}; }
inline Access Rd(uint16_t port) { return Access{false, port, 0, 0}; }

// Puts the driver's and the port layer's module state back to program start.
inline void ResetSerialModule() {
    std::free(SerialDriver.ring);
    SerialDriver = {};
    SerialOps = {};
    lastBitRate = 0;
    for (uint8_t*& buffer : PortBuffers) {
        std::free(buffer);
        buffer = nullptr;
    }
    for (int32_t& capacity : PortBufferCapacity) capacity = 2560;
    ReadAbort = 0;
}

class SerialTest : public ::testing::Test {
protected:
    static constexpr uint16_t kBase = kCom3Base;
    static constexpr uint8_t kVector = IrqVector(kCom3Irq);
    static constexpr uint8_t kIrq4 = IrqMaskBit(kCom3Irq);

    void SetUp() override { Start({}); }
    void TearDown() override {
        if (SerialDriver.ring) UartClose();
        ResetSerialModule();
    }

    // A fresh machine; the UART is not yet on the bus.
    void Start(const pc::MachineConfig& config) {
        ResetSerialModule();
        wire.reset();
        machine = std::make_unique<pc::Machine>(config);
        wire = std::make_unique<pc::ScriptWire>(machine->clock());
        log.clear();
    }

    // The UART at base, shown in BIOS entry 2, its line to the script wire.
    void MapUart(uint16_t base = kBase) {
        base_ = base;
        pc::Machine& m = *machine;
        m.bus().map(base, 8,
                    [this](uint16_t port) {
                        uint8_t offset = static_cast<uint8_t>(port - base_);
                        uint8_t value = machine->uart().read(offset);
                        if (offset == kIir && !iirScript.empty()) {
                            value = iirScript.front();
                            iirScript.pop_front();
                        }
                        if (offset == kLsr && stuckTransmitter) value &= static_cast<uint8_t>(~(kLsrThre | kLsrTemt));
                        Record(false, port, value);
                        return value;
                    },
                    [this](uint16_t port, uint8_t value) {
                        Record(true, port, value);
                        machine->uart().write(static_cast<uint8_t>(port - base_), value);
                    });
        m.uart().attach(wire.get());
        wire->connect(&m.uart());
        m.bios().setSerialPort(2, base);
    }

    // Every port that nothing else answers, recorded.
    void RecordUnmappedPorts() {
        machine->bus().map(0, 0xFFFF, [this](uint16_t port) {
            Record(false, port, 0xFF);
            return uint8_t{0xFF};
        },
                           [this](uint16_t port, uint8_t value) { Record(true, port, value); });
    }

    // Opens the port at COM3's base with the default settings, or the ones given.
    void Open(PortConfig config = DefaultPortConfig) {
        MapUart();
        ASSERT_EQ(SerialInit(&config), 0);
        log.clear();
    }

    // Lets the machine run for ms of virtual time, interrupts included.
    void Run(uint32_t ms) {
        while (ms > 0) {
            uint16_t step = ms > 60000 ? 60000 : static_cast<uint16_t>(ms);
            dos_delay(step);
            ms -= step;
        }
    }

    // Bytes reaching the UART back to back from now at rate; then runs
    // until the last one is in and, with the FIFO, past its time-out.
    void Receive(const Bytes& bytes, uint32_t rate = 19200) {
        pc::Nanos end = wire->arrive(machine->clock().now(), bytes, rate) + 5 * pc::ScriptWire::characterTime(rate);
        Run(static_cast<uint32_t>((end - machine->clock().now()) / pc::kMilli + 1));
    }

    // A far end sending data back to back from now at rate, one clock event
    // per byte, for transfers too long to queue at once. Returns when the
    // last byte will have arrived.
    Nanos Stream(const Bytes& data, uint32_t rate) {
        stream_ = data;
        streamRate_ = rate;
        Nanos step = pc::ScriptWire::characterTime(rate);
        if (!data.empty()) machine->clock().schedule(Now() + step, [this] { StreamByte(0); });
        return Now() + step * data.size();
    }

    // The accesses of the log without their mask, for comparing sequences.
    std::vector<Access> Plain() const {
        std::vector<Access> plain;
        for (Access a : log) plain.push_back(Access{a.write, a.port, a.write ? a.value : uint8_t{0}, 0});
        return plain;
    }

    pc::Nanos Now() const { return machine->clock().now(); }

    std::unique_ptr<pc::Machine> machine;
    std::unique_ptr<pc::ScriptWire> wire;
    std::vector<Access> log;
    std::deque<uint8_t> iirScript;  // values IIR reads give, before the model's
    bool stuckTransmitter = false;  // LSR never shows the transmitter empty

private:
    // A driver that loops for ever would grow the log without end: past
    // kLogLimit accesses the test fails at once instead.
    void Record(bool write, uint16_t port, uint8_t value) {
        if (log.size() >= kLogLimit) {
            ADD_FAILURE() << "more than " << kLogLimit << " register accesses: the driver loops for ever";
            throw std::length_error("register-access log full");
        }
        log.push_back(Access{write, port, value, machine->pic().mask()});
    }
    static constexpr size_t kLogLimit = 4'000'000;
    void StreamByte(size_t i) {
        machine->uart().lineReceive(stream_[i], streamRate_);
        if (i + 1 < stream_.size())
            machine->clock().schedule(Now() + pc::ScriptWire::characterTime(streamRate_),
                                      [this, i] { StreamByte(i + 1); });
    }

    uint16_t base_ = kBase;
    Bytes stream_;
    uint32_t streamRate_ = 0;
};

}  // namespace serialtest

#endif
