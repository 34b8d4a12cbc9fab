// The PC's UART model, as an 8250 or a 16550A: the register set a PC driver
// programs, transmit timing from the programmed rate, the receive side of the
// line, and the interrupt output (gated by OUT2, as on the PC's serial card).
// The 16550A adds the FIFO control register and a 16-byte receive FIFO with
// its trigger level and character time-out; with its FIFO off it is the
// 8250 again, bar the IIR bits. The transmit FIFO is not modelled apart from
// its holding byte: a driver that writes only when THRE shows the FIFO
// empty, as ours does, cannot tell them apart.
#ifndef PICDL_PC_UART8250_H
#define PICDL_PC_UART8250_H

#include <array>
#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/trace.h"
#include "seam/pc_hardware.h"
#include "pc/wire.h"

namespace pc {

enum class UartChip {
    U8250,    // no FIFO: one received byte is held, the next overruns it
    U16550A,  // the FIFO a driver may enable; what DOSBox and later PCs have
    U16550,   // the first 16550, whose FIFO does not work: enabled, IIR shows
              // only its top bit and the chip goes on as an 8250
};

class Uart8250 : public WireEnd {
public:
    // irqLine receives the level of the interrupt output at every change.
    Uart8250(Clock& clock, Trace* trace, std::function<void(bool)> irqLine, UartChip chip = UartChip::U8250);
    ~Uart8250() override;
    Uart8250(const Uart8250&) = delete;
    Uart8250& operator=(const Uart8250&) = delete;

    // The far end of the line; null for none (sent bytes then go nowhere).
    void attach(Wire* wire);

    // Register access at an offset from the base address, with every side
    // effect the chip has on that access.
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);

    // A character from the far end. Its rate differs from ours (or our
    // divisor was never written): the character arrives as
    // GarbledAtWrongRate(value) with a framing error. Without the FIFO, a
    // character arriving while data ready is still set overruns: it replaces
    // the receive buffer and sets the overrun bit. With the FIFO, a character
    // arriving at a full FIFO is lost and sets the overrun bit; the FIFO
    // keeps its 16.
    void lineReceive(uint8_t value, uint32_t senderRate) override;
    bool receiveReady() const override { return rxCount_ < rxCapacity(); }

    // The modem-status inputs (CTS, DSR, RI, DCD as kMsr* bits); a change
    // sets the delta bits as the chip does.
    void setModemInputs(uint8_t msrStatusBits);

    // Views for tests, without side effects.
    uint16_t divisor() const { return divisor_; }
    uint32_t bitRate() const;  // 115200 / divisor; 0 while the divisor is 0
    LineSettings settings() const;
    uint8_t ier() const { return ier_; }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint8_t lsr() const;
    uint8_t msr() const { return msr_; }
    uint8_t iir() const;  // what a read of IIR would return now
    bool irqOutput() const { return irqOut_; }
    UartChip chip() const { return chip_; }
    bool fifoEnabled() const { return fifoOn_; }
    uint8_t rxTrigger() const { return rxTrigger_; }  // bytes that raise the data interrupt
    uint8_t rxWaiting() const { return rxCount_; }    // received bytes not yet read
    // Time one character takes on the line: start, data, parity, stop bits.
    Nanos characterTime() const;

private:
    // A received character and the line errors it came with (PE, FE, BI).
    struct RxEntry {
        uint8_t value;
        uint8_t errors;
    };

    uint8_t rxCapacity() const { return fifoOn_ ? kFifoSize : 1; }
    void writeFcr(uint8_t value);
    void clearRx();
    uint8_t readRbr();
    void restartTimeout();
    void armTimeout();
    void updateIrq();
    void notifyLine();
    void startShift(uint8_t value);
    void shiftDone();

    Clock& clock_;
    Trace* trace_;
    std::function<void(bool)> irqLine_;
    const UartChip chip_;
    Wire* wire_ = nullptr;

    uint16_t divisor_ = 0;  // 0 until written
    uint8_t ier_ = 0;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    // OE, PE, FE, BI: kept until LSR is read. A byte's own errors join them
    // when it reaches the head of the receive buffer, as the 16550A shows
    // the errors of the byte RBR gives next.
    uint8_t lsrErrors_ = 0;
    uint8_t msr_ = 0;
    uint8_t scr_ = 0;
    // The receive buffer: one byte without the FIFO, 16 with it; data ready
    // while it holds any.
    std::array<RxEntry, kFifoSize> rx_{};
    uint8_t rxHead_ = 0;
    uint8_t rxCount_ = 0;
    bool fifoOn_ = false;
    bool faultyFifoAsked_ = false;  // the 16550's FIFO enabled, to no effect
    uint8_t rxTrigger_ = 1;
    // The character time-out: with the FIFO on, bytes below the trigger
    // level that nothing read or added to for 4 character times raise the
    // data interrupt as IIR 0x0C, until RBR is read or a byte arrives.
    bool timeoutPending_ = false;
    Clock::EventId timeoutEvent_ = 0;
    Nanos timeoutEventAt_ = 0;  // when that event runs
    Nanos timeoutAt_ = kNever;  // when the time-out falls due; kNever: none running
    uint8_t thr_ = 0;
    bool thrFull_ = false;        // a byte waits in the holding register
    bool shifting_ = false;       // the shift register is sending a byte
    uint8_t shiftValue_ = 0;
    uint32_t shiftRate_ = 0;      // rate at which the shifting byte goes out
    Clock::EventId shiftEvent_ = 0;
    // The THRE interrupt cause is a latch of its own: it is set when the
    // holding register empties (or THRE interrupts are enabled while it is
    // empty) and cleared by reading IIR while it is the cause shown, or by
    // writing THR. THRE in LSR stays set all the while.
    bool thrIpending_ = false;
    bool irqOut_ = false;
    LineSettings told_{};  // what the wire was last told
    bool toldAny_ = false;
    bool toldDtr_ = false, toldRts_ = false, toldModem_ = false;
};

}  // namespace pc

#endif
