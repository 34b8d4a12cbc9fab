// The serial port the program drives, on the real machine: the BIOS table's
// third entry, or the port PICDL_PORT names in the environment (COM1 to
// COM4, on the line of the address the BIOS gives). The UART's registers as they were found
// before the driver first touched them are put back at every ending.
#include <cstdio>
#include <cstring>

#include "dos/runtime.h"
#include "seam/dos.h"
#include "seam/pc_hardware.h"

namespace {

// The UART's registers when the port was first handed out.
struct FoundUart {
    bool saved;
    uint16_t base;
    uint8_t ier, lcr, mcr, dll, dlm;
    bool fifoOn;
};
FoundUart found;

void Say(const char* text) { dos_write(DOS_STDERR, text, std::strlen(text)); }

// COM1 to COM4 (in any case, blanks after it allowed: SET keeps them) as
// 0 to 3; -1 for anything else.
int ComNumber(const char* value) {
    static const char kCom[] = "com";
    for (int i = 0; i < 3; ++i)
        if ((value[i] | 0x20) != kCom[i]) return -1;
    const char n = value[3];
    if (n < '1' || n > '0' + kComPorts) return -1;
    for (const char* rest = value + 4; *rest != '\0'; ++rest)
        if (*rest != ' ') return -1;
    return n - '1';
}

// A named port's line, by the address the BIOS lists for it, so that a
// COM3 at 0x2E8 is on IRQ 3 whether named or not; a port at an address of
// its own is on its name's usual line.
uint8_t NamedPortIrq(uint16_t base, int number) {
    for (int i = 0; i < kComPorts; ++i)
        if (base == kComBases[i]) return kComIrqs[i];
    return kComIrqs[number];
}

// The divisor latch is read with DLAB set and LCR put back at once; nothing
// may run on the UART meanwhile.
void Save(uint16_t base) {
    dos_disable();
    found.base = base;
    found.fifoOn = (dos_inportb(base + kIir) & kIirFifoMask) == kIirFifoEnabled;
    found.ier = dos_inportb(base + kIer);
    found.lcr = dos_inportb(base + kLcr);
    found.mcr = dos_inportb(base + kMcr);
    dos_outportb(base + kLcr, found.lcr | kLcrDlab);
    found.dll = dos_inportb(base + kDll);
    found.dlm = dos_inportb(base + kDlm);
    dos_outportb(base + kLcr, found.lcr);
    found.saved = true;
    dos_enable();
}

}  // namespace

DosComPort dos_comport(void) {
    const char* value = dosrt::EnvironmentValue("PICDL_PORT");
    DosComPort port = {0, 0};
    if (value == nullptr) {
        port.base = dos_peek(kBiosSegment, kBiosCom3Entry);
        port.irq = ThirdPortIrq(port.base);
        if (port.base == 0) Say("picdl: COM3: the BIOS lists no COM3 (SET PICDL_PORT=COM1 to COM4)\n");
    } else {
        const int number = ComNumber(value);
        char line[160];
        if (number < 0) {
            std::snprintf(line, sizeof line, "picdl: PICDL_PORT=%s: expected COM1, COM2, COM3 or COM4\n", value);
            Say(line);
            return port;
        }
        port.base = dos_peek(kBiosSegment, static_cast<uint16_t>(kBiosSerialTable + 2 * number));
        port.irq = NamedPortIrq(port.base, number);
        if (port.base == 0) {
            std::snprintf(line, sizeof line, "picdl: PICDL_PORT=%s: the BIOS lists no COM%d\n", value, number + 1);
            Say(line);
            return port;
        }
    }
    if (port.base != 0 && !found.saved) Save(port.base);
    return port;
}

// With interrupts off, the interrupt enable register first: the vector and
// the line's mask go back after this, the program's handler still in place
// until then.
void dosrt::RestoreComPort(void) {
    if (!found.saved) return;
    const uint16_t base = found.base;
    dos_disable();
    dos_outportb(base + kIer, found.ier);
    dos_outportb(base + kLcr, found.lcr | kLcrDlab);
    dos_outportb(base + kDll, found.dll);
    dos_outportb(base + kDlm, found.dlm);
    dos_outportb(base + kLcr, found.lcr);
    dos_outportb(base + kMcr, found.mcr);
    if (!found.fifoOn) dos_outportb(base + kFcr, 0x00);
    found.saved = false;
    dos_enable();
}
