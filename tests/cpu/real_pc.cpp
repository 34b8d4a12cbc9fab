/*
 * Runs a DOS .COM program on Unicorn's 16-bit x86 CPU and plays the PC around it: DOS, BIOS, an
 * XMS driver, interrupt controller, timer and UART. The constructor lays out memory and registers
 * and installs hooks; Unicorn then calls back for each INT, IN, OUT or store to the vector table,
 * and the handlers answer by changing the guest's registers, its memory and the model's state.
 * Time is simulated: Advance moves it on with calls and port accesses, not with instructions
 * executed. A test alternates runs to an address with Interrupt, which only prepares the CPU to
 * enter a handler, so a run must follow it.
 */
#include "tests/cpu/real_pc.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cpu {

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies with memcpy because ELF fields may lie at any alignment in the buffer. The bytes are
// taken in the host's order, so a little-endian host is assumed. A field that ends exactly at the
// end of the file is still accepted.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    if (offset + sizeof value > bytes.size()) throw std::runtime_error("ELF file cut short");
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// All the memory there is, mapped from address 0. Its last byte also serves Continue as a stop
// address that a program running in its own segment does not reach.
constexpr uint64_t kMemory = 4u << 20;
constexpr uint16_t kEnvironmentSegment = 0x0900;
constexpr uint16_t kXmsEntry = 0x0000;      // in kStubSegment: a RETF
constexpr uint16_t kVectorStubs = 0x0100;   // in kStubSegment: an IRET per vector
constexpr uint32_t kFlagCarry = 0x0001, kFlagZero = 0x0040, kFlagTrap = 0x0100, kFlagInterrupt = 0x0200;
// One BIOS timer tick, about 18.2 a second.
constexpr uint64_t kMicrosPerTick = 54925;
// The shift binds tighter than the OR: mode 2 gives 0x30 | 4 = 0x34.
constexpr uint8_t kPitStatusMode2 = 0x30 | kPitModeRateGenerator << 1;  // read-back: low then high byte, mode 2

}  // namespace

// Throws rather than returning 0, because Continue takes a stop of 0 to mean "until the program
// ends", and a misspelt name would silently run past the point a test wanted.
uint32_t Image::Symbol(const std::string& name) const {
    auto it = symbols.find(name);
    if (it == symbols.end()) throw std::runtime_error("no symbol " + name + " in the image's ELF");
    return it->second;
}

// The symbol table of an ELF32 file: the section of type SHT_SYMTAB and the
// string table it links to.
Image LoadImage(const std::string& comPath, const std::string& elfPath) {
    Image image;
    image.bytes = ReadFile(comPath);
    const std::vector<uint8_t> elf = ReadFile(elfPath);
    // 52 bytes is the size of an ELF32 header, so the three header fields read next are certain to
    // be there. The fifth byte compared is the file class, 1 for 32 bits.
    if (elf.size() < 52 || std::memcmp(elf.data(), "\x7f" "ELF\x01", 5) != 0)
        throw std::runtime_error(elfPath + " is no ELF32 file");
    const uint32_t shoff = At<uint32_t>(elf, 32);
    const uint16_t shentsize = At<uint16_t>(elf, 46), shnum = At<uint16_t>(elf, 48);
    for (uint16_t i = 0; i < shnum; ++i) {
        // Widened to size_t so that the product is not computed in int.
        const size_t sh = shoff + size_t{i} * shentsize;
        if (At<uint32_t>(elf, sh + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t offset = At<uint32_t>(elf, sh + 16), size = At<uint32_t>(elf, sh + 20);
        const uint32_t link = At<uint32_t>(elf, sh + 24), entsize = At<uint32_t>(elf, sh + 36);
        // The link field is the index of another section header; 16 bytes into that header is the
        // file offset of its data, here the names.
        const size_t strtab = At<uint32_t>(elf, shoff + size_t{link} * shentsize + 16);
        for (uint32_t at = offset; at + entsize <= offset + size; at += entsize) {
            const uint32_t nameAt = At<uint32_t>(elf, at);
            // Name offset 0 is the empty string, used by entries without a name.
            if (nameAt == 0) continue;
            const char* name = reinterpret_cast<const char*>(elf.data() + strtab + nameAt);
            // The value is used as an offset in the program's segment, which is how Continue takes
            // its stop. Where a name occurs twice, as local symbols may, the later entry wins.
            image.symbols[name] = At<uint32_t>(elf, at + 4);
        }
    }
    if (image.symbols.empty()) throw std::runtime_error(elfPath + " has no symbols");
    return image;
}

std::string Show(const Registers& r) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "eax=%08" PRIx32 " ebx=%08" PRIx32 " ecx=%08" PRIx32 " edx=%08" PRIx32 " esi=%08" PRIx32
                  " edi=%08" PRIx32 " ebp=%08" PRIx32 " esp=%08" PRIx32 " eflags=%08" PRIx32
                  " ds=%04x es=%04x ss=%04x",
                  r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp, r.eflags, r.ds, r.es, r.ss);
    return text;
}

// Unicorn's C callbacks. Each gets the RealPc back from the user pointer given at uc_hook_add, so
// the object must stay at the same address for as long as its engine lives.
struct Hooks {
    static RealPc& Pc(void* user) { return *static_cast<RealPc*>(user); }
    // Software interrupts are served here by number, without looking at the guest's vector table
    // and without pushing a frame. When the service returns, the guest goes on after its INT
    // instruction with the registers the service left.
    static void Interrupt(uc_engine*, uint32_t number, void* user) {
        RealPc& pc = Pc(user);
        switch (number) {
            case 0x21: pc.Dos(); break;
            case 0x2F: pc.Multiplex(); break;
            case 0x16: pc.Bios16(); break;
            default: {
                char text[64];
                std::snprintf(text, sizeof text, "CPU exception or INT %02" PRIX32 " at %04" PRIX32 ":%04" PRIX32,
                              number, pc.Reg(UC_X86_REG_CS), pc.Reg(UC_X86_REG_EIP));
                pc.error = text;
                // uc_emu_stop makes uc_emu_start return without an error, so this flag is what
                // tells Execute and Step that the run failed.
                pc.stopped = true;
                uc_emu_stop(pc.uc);
                return;
            }
        }
        // A hardware interrupt that a test wants to arrive during a DOS or BIOS call. It is
        // entered after the service has set its results, so the frame holds the flags the caller
        // must see, and the handler's IRET leads back to the instruction after the INT. The
        // request is cleared first so that it is delivered once.
        if (pc.pendingRaise >= 0 && !pc.ended) {
            const uint8_t vector = static_cast<uint8_t>(pc.pendingRaise);
            pc.pendingRaise = -1;
            pc.Interrupt(vector);
        }
    }
    static uint32_t In(uc_engine*, uint32_t port, int, void* user) { return Pc(user).In(static_cast<uint16_t>(port)); }
    static void Out(uc_engine*, uint32_t port, int, uint32_t value, void* user) {
        Pc(user).Out(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
    }
    // Runs before the RETF at the entry point executes, so the results are in the registers when
    // that RETF takes the guest back to its caller.
    static void XmsEntry(uc_engine*, uint64_t, uint32_t, void* user) { Pc(user).Xms(); }
    static void Count(uc_engine*, uint64_t, uint32_t, void* user) { ++Pc(user).instructions; }
    // Called before the store reaches memory, so memory still holds the old vector and the new one
    // has to be put together from the value. For example, a word stored at 0x32 is the segment
    // half of the vector at 0x30, number 0x0C: its low half is kept and its high half replaced.
    static void VectorStore(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t value, void* user) {
        RealPc& pc = Pc(user);
        if (!pc.onVectorWrite) return;
        // A far pointer stored whole, or its segment word: the vector as it
        // will read once the store is done.
        uint32_t now = pc.Dword(static_cast<uint32_t>(address & ~3u));
        if (size == 4 && address % 4 == 0) now = static_cast<uint32_t>(value);
        else if (size == 2 && address % 4 == 2) now = (now & 0xFFFF) | static_cast<uint32_t>(value) << 16;
        else if (size == 2) now = (now & 0xFFFF0000u) | static_cast<uint16_t>(value);
        pc.onVectorWrite(pc, static_cast<uint8_t>(address / 4), now);
    }
};

RealPc::RealPc(const Image& image, const std::string& tail) : image(image) {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) throw std::runtime_error("uc_open failed");
    uc_mem_map(uc, 0, kMemory, UC_PROT_ALL);

    // The vector table: each vector at an IRET of its own in the BIOS's
    // segment, so that every value is told apart.
    for (uint32_t v = 0; v < 256; ++v) {
        // Vector 0x0C, for example, points at offset 0x10C of the stub segment. An interrupt
        // nobody has hooked therefore returns at once.
        const uint16_t stub = static_cast<uint16_t>(kVectorStubs + v);
        WriteDword(v * 4, uint32_t{kStubSegment} << 16 | stub);
        const uint8_t iret = 0xCF;
        Write(Linear(kStubSegment, stub), &iret, 1);
    }
    const uint8_t retf = 0xCB;
    Write(Linear(kStubSegment, kXmsEntry), &retf, 1);

    // The BIOS data area: COM1, COM2, COM3 in the serial-port table.
    const uint16_t ports[kBiosSerialEntries] = {kComBases[0], kComBases[1], kComBase, 0};
    // The zero in the fourth entry marks a port that is not there.
    Write(Linear(kBiosSegment, kBiosSerialTable), ports, sizeof ports);

    // The program's segment: garbage, then the PSP and the image.
    std::vector<uint8_t> garbage(0x10000, 0xCC);
    // 0xCC is INT 3, so a jump into memory the program never wrote ends in the default case of
    // Hooks::Interrupt with an error. It also shows up code that expects its uninitialised data to
    // be zero already.
    Write(Linear(kSegment, 0), garbage.data(), garbage.size());
    // The PSP begins with an INT 20h. Hooks::Interrupt does not serve that number, so a program
    // that ends this way is reported as an error; the ending the model knows is INT 21h, AH=4Ch.
    uint8_t psp[0x100] = {0xCD, 0x20};
    // The first segment past the program's memory: 0x1000 paragraphs of 16 bytes are 64 KB.
    const uint16_t top = kSegment + 0x1000;
    std::memcpy(psp + 2, &top, 2);
    std::memcpy(psp + 0x2C, &kEnvironmentSegment, 2);
    // The length byte leaves out the closing carriage return. "serial wait" gives 11, with the
    // return at 0x81 + 11 = 0x8C. The tail area ends at 0xFF, which leaves room for 126
    // characters.
    psp[0x80] = static_cast<uint8_t>(tail.size());
    std::memcpy(psp + 0x81, tail.data(), tail.size());
    psp[0x81 + tail.size()] = '\r';
    Write(Linear(kSegment, 0), psp, sizeof psp);
    Write(Linear(kSegment, 0x100), image.bytes.data(), image.bytes.size());
    // An empty string closes the variables; the word 1 after it counts the strings that follow,
    // here the program's own path, where a runtime looks for argv[0].
    static const char kEnvironment[] = "COMSPEC=C:\\COMMAND.COM\0\0\x01\0C:\\PICDL\\PROGRAM.COM";
    Write(Linear(kEnvironmentSegment, 0), kEnvironment, sizeof kEnvironment);

    // A .COM starts with all segments at the PSP, SP at the top with a zero
    // word pushed; the upper half of ESP is whatever was there before.
    SetReg(UC_X86_REG_CS, kSegment);
    SetReg(UC_X86_REG_DS, kSegment);
    SetReg(UC_X86_REG_ES, kSegment);
    SetReg(UC_X86_REG_SS, kSegment);
    SetReg(UC_X86_REG_ESP, 0xDEAD0000u | 0xFFFE);
    SetReg(UC_X86_REG_EBP, 0x1234ABCD);
    // Interrupts enabled, plus bit 1, which always reads as one.
    SetReg(UC_X86_REG_EFLAGS, 0x0202);
    SetReg(UC_X86_REG_CR0, 0x32);  // MP, ET, NE: a 486 with its FPU

    uc_hook h;
    // A begin address above the end address, 1 and 0, tells Unicorn to hook everywhere.
    uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void*>(Hooks::Interrupt), this, 1, 0);
    hooks.push_back(h);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::In), this, 1, 0, UC_X86_INS_IN);
    hooks.push_back(h);
    uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void*>(Hooks::Out), this, 1, 0, UC_X86_INS_OUT);
    hooks.push_back(h);
    // The range covers the whole vector table, 256 entries of 4 bytes. It sees only the guest's
    // own stores; what the model writes through uc_mem_write does not come here.
    uc_hook_add(uc, &h, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(Hooks::VectorStore), this, 0, 0x3FF);
    hooks.push_back(h);
    const uint64_t xms = Linear(kStubSegment, kXmsEntry);
    // Begin and end are the same address, so this fires for that one instruction and costs other
    // code nothing.
    uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::XmsEntry), this, xms, xms);
    hooks.push_back(h);
}

RealPc::~RealPc() { uc_close(uc); }

// The hook is installed only while counting, since a callback for each instruction slows the run.
// Asking twice for the same state does nothing. The counter is not reset here: callers zero it
// themselves.
void RealPc::CountInstructions(bool on) {
    if (on && countHook == 0) {
        uc_hook_add(uc, &countHook, UC_HOOK_CODE, reinterpret_cast<void*>(Hooks::Count), this, 1, 0);
    } else if (!on && countHook != 0) {
        uc_hook_del(uc, countHook);
        countHook = 0;
    }
}

// Sets only CS and EIP. The other registers and the memory stay as the constructor or the last run
// left them, so a fresh program is started at 0x100.
bool RealPc::Run(uint32_t ip, uint32_t stop) {
    SetReg(UC_X86_REG_CS, kSegment);
    SetReg(UC_X86_REG_EIP, ip);
    return Continue(stop);
}

// Goes on from the current CS:EIP to an offset in the program's segment, or with stop 0 until the
// program ends. With a stop, a program that ends before reaching it gives false although error
// stays empty; with 0, only an ending counts as success.
bool RealPc::Continue(uint32_t stop) {
    const uint64_t start = Linear(static_cast<uint16_t>(Reg(UC_X86_REG_CS)), Reg(UC_X86_REG_EIP));
    const bool good = Execute(start, stop != 0 ? Linear(kSegment, stop) : kMemory - 1);
    return stop == 0 ? good && ended : good && !ended;
}

// Takes a linear address, for stops outside the program's segment such as a vector's stub.
bool RealPc::ContinueTo(uint32_t linear) {
    const uint64_t start = Linear(static_cast<uint16_t>(Reg(UC_X86_REG_CS)), Reg(UC_X86_REG_EIP));
    return Execute(start, linear) && !ended;
}

// Executes at most n instructions, with no time-out. True means that the program is still running
// and nothing went wrong.
bool RealPc::Step(uint64_t n) {
    const uint64_t start = Linear(static_cast<uint16_t>(Reg(UC_X86_REG_CS)), Reg(UC_X86_REG_EIP));
    error.clear();
    stopped = false;
    const uc_err e = uc_emu_start(uc, start, kMemory, 0, n);
    if (e != UC_ERR_OK) error = uc_strerror(e);
    // Stopped on the count, Unicorn leaves the linear address in EIP; in
    // real mode IP is 16 bits.
    const uint32_t eip = Reg(UC_X86_REG_EIP);
    // With CS 0x1000, for example, an EIP of 0x10123 becomes 0x0123.
    if (eip > 0xFFFF) SetReg(UC_X86_REG_EIP, eip - (Reg(UC_X86_REG_CS) << 4));
    return e == UC_ERR_OK && !stopped && !ended;
}

// The order of the checks matters: an engine error first, then a stop made by a hook, which has
// already set its own message, then the program's ending, which may happen at any address. Only
// then does the address tell whether the target was reached. The ended flag is not cleared here,
// so a finished program stays finished.
bool RealPc::Execute(uint64_t start, uint64_t until) {
    error.clear();
    stopped = false;
    // A time-out of the host's in place of an instruction count unless a
    // test asks for one: counting would slow every run.
    uc_err e = uc_emu_start(uc, start, until, 60ull * 1000 * 1000, instructionLimit);
    if (e != UC_ERR_OK) {
        char text[128];
        std::snprintf(text, sizeof text, "%s at %04" PRIX32 ":%04" PRIX32, uc_strerror(e), Reg(UC_X86_REG_CS),
                      Reg(UC_X86_REG_EIP));
        error = text;
        return false;
    }
    if (stopped) return false;
    if (ended) return true;
    // A time-out or a used-up instruction limit also comes back as UC_ERR_OK, so comparing
    // addresses is the only way to notice it.
    const uint64_t at = Linear(static_cast<uint16_t>(Reg(UC_X86_REG_CS)), Reg(UC_X86_REG_EIP));
    if (at != until) {
        error = "the run stopped elsewhere (time-out or instruction limit?)";
        return false;
    }
    return true;
}

// Does what the CPU does on a hardware interrupt in real mode, up to the handler's first
// instruction, which a later run executes. It does not look at the interrupt flag or the
// controller's mask; whoever raises the interrupt decides whether it may come.
void RealPc::Interrupt(uint8_t vector) {
    uint16_t sp = static_cast<uint16_t>(Reg(UC_X86_REG_ESP));
    const uint16_t ss = static_cast<uint16_t>(Reg(UC_X86_REG_SS));
    // IP lies lowest, then CS, then FLAGS, as IRET pops them.
    const uint16_t frame[3] = {static_cast<uint16_t>(Reg(UC_X86_REG_EIP)),
                               static_cast<uint16_t>(Reg(UC_X86_REG_CS)),
                               static_cast<uint16_t>(Reg(UC_X86_REG_EFLAGS))};
    sp = static_cast<uint16_t>(sp - 6);
    Write(Linear(ss, sp), frame, sizeof frame);
    // SP wraps within 16 bits and the upper half of ESP is kept, so a handler meets whatever the
    // interrupted code had there.
    SetReg(UC_X86_REG_ESP, (Reg(UC_X86_REG_ESP) & 0xFFFF0000u) | sp);
    // Done after the flags went into the frame, so that IRET restores the old interrupt and trap
    // flags.
    SetReg(UC_X86_REG_EFLAGS, Reg(UC_X86_REG_EFLAGS) & ~(kFlagInterrupt | kFlagTrap));
    const uint32_t target = Dword(vector * 4u);
    SetReg(UC_X86_REG_CS, target >> 16);
    SetReg(UC_X86_REG_EIP, target & 0xFFFF);
}

// A read that fails gives 0, since the value is preset.
uint8_t RealPc::Byte(uint32_t linear) {
    uint8_t v = 0;
    uc_mem_read(uc, linear, &v, 1);
    return v;
}
uint32_t RealPc::Dword(uint32_t linear) {
    uint32_t v = 0;
    uc_mem_read(uc, linear, &v, 4);
    return v;
}
std::vector<uint8_t> RealPc::Bytes(uint32_t linear, size_t count) {
    std::vector<uint8_t> v(count);
    uc_mem_read(uc, linear, v.data(), count);
    return v;
}
void RealPc::Write(uint32_t linear, const void* bytes, size_t count) { uc_mem_write(uc, linear, bytes, count); }

// Unicorn writes as many bytes as the register is wide. The zeroed 64-bit buffer lets one function
// read segment registers and 32-bit registers alike.
uint32_t RealPc::Reg(int reg) {
    uint64_t v = 0;
    uc_reg_read(uc, reg, &v);
    return static_cast<uint32_t>(v);
}
// Replaces all 32 bits, so code that means to change only AX or BX must merge in the old upper
// half, as the services below do.
void RealPc::SetReg(int reg, uint32_t value) {
    uint64_t v = value;
    uc_reg_write(uc, reg, &v);
}

// CS and EIP are left out, so saving these and putting them back with SetRegs does not move
// execution. The values are listed in the order of the structure's fields.
Registers RealPc::Regs() {
    return {Reg(UC_X86_REG_EAX), Reg(UC_X86_REG_EBX), Reg(UC_X86_REG_ECX), Reg(UC_X86_REG_EDX),
            Reg(UC_X86_REG_ESI), Reg(UC_X86_REG_EDI), Reg(UC_X86_REG_EBP), Reg(UC_X86_REG_ESP),
            Reg(UC_X86_REG_EFLAGS), static_cast<uint16_t>(Reg(UC_X86_REG_DS)),
            static_cast<uint16_t>(Reg(UC_X86_REG_ES)), static_cast<uint16_t>(Reg(UC_X86_REG_SS))};
}

void RealPc::SetRegs(const Registers& r) {
    SetReg(UC_X86_REG_EAX, r.eax);
    SetReg(UC_X86_REG_EBX, r.ebx);
    SetReg(UC_X86_REG_ECX, r.ecx);
    SetReg(UC_X86_REG_EDX, r.edx);
    SetReg(UC_X86_REG_ESI, r.esi);
    SetReg(UC_X86_REG_EDI, r.edi);
    SetReg(UC_X86_REG_EBP, r.ebp);
    SetReg(UC_X86_REG_ESP, r.esp);
    SetReg(UC_X86_REG_EFLAGS, r.eflags);
    SetReg(UC_X86_REG_DS, r.ds);
    SetReg(UC_X86_REG_ES, r.es);
    SetReg(UC_X86_REG_SS, r.ss);
}

std::vector<uint32_t> RealPc::Vectors(int first, int count) {
    std::vector<uint32_t> v(static_cast<size_t>(count));
    uc_mem_read(uc, static_cast<uint64_t>(first) * 4, v.data(), v.size() * 4);
    return v;
}

// Changes the live flags, because a service called from the hook has no frame on the guest's stack
// whose copy of FLAGS would need patching.
void RealPc::SetCarry(bool on) {
    const uint32_t f = Reg(UC_X86_REG_EFLAGS);
    SetReg(UC_X86_REG_EFLAGS, on ? f | kFlagCarry : f & ~kFlagCarry);
}
void RealPc::SetZero(bool on) {
    const uint32_t f = Reg(UC_X86_REG_EFLAGS);
    SetReg(UC_X86_REG_EFLAGS, on ? f | kFlagZero : f & ~kFlagZero);
}

// The tick count is worked out from the total time, so no remainder is lost between calls: 200000
// us give 3 ticks, and the fourth comes at 219700.
void RealPc::Advance(uint64_t us) {
    micros += us;
    const uint32_t ticks = static_cast<uint32_t>(micros / kMicrosPerTick);
    WriteDword(Linear(kBiosSegment, kBiosTicks), ticks);
}

// DOS (INT 21h): the functions the runtime calls. Files are refused.
void RealPc::Dos() {
    Advance(20);
    const uint32_t ax = Reg(UC_X86_REG_EAX) & 0xFFFF;
    const uint8_t ah = static_cast<uint8_t>(ax >> 8), al = static_cast<uint8_t>(ax);
    char name[16];
    std::snprintf(name, sizeof name, "21/%02X", ah);
    // Logged before a test's own handler gets the call, so the list includes calls that handler
    // answers, as "21/25" for AH=25h.
    calls.push_back(name);
    // A handler that returns true has dealt with the call entirely, registers and flags included.
    if (onDosCall && onDosCall(*this, ah)) return;
    const uint16_t ds = static_cast<uint16_t>(Reg(UC_X86_REG_DS));
    const uint16_t dx = static_cast<uint16_t>(Reg(UC_X86_REG_EDX));
    auto setAx = [&](uint16_t v) { SetReg(UC_X86_REG_EAX, (Reg(UC_X86_REG_EAX) & 0xFFFF0000u) | v); };
    switch (ah) {
        case 0x09:
            for (uint16_t at = dx; Byte(Linear(ds, at)) != '$'; ++at) out += static_cast<char>(Byte(Linear(ds, at)));
            break;
        // AL=0: no character is waiting.
        case 0x0B: setAx(static_cast<uint16_t>(ax & 0xFF00)); break;
        case 0x07: setAx(static_cast<uint16_t>(ax & 0xFF00)); break;
        case 0x25:
            // The model's own write does not trigger the VectorStore hook, so the observer is told
            // here. As there, it is called while memory still holds the old vector.
            if (onVectorWrite) onVectorWrite(*this, al, uint32_t{ds} << 16 | dx);
            WriteDword(al * 4u, uint32_t{ds} << 16 | dx);
            break;
        case 0x30: setAx(0x0005); break;  // 5.00
        case 0x35: {
            const uint32_t v = Dword(al * 4u);
            SetReg(UC_X86_REG_ES, v >> 16);
            SetReg(UC_X86_REG_EBX, (Reg(UC_X86_REG_EBX) & 0xFFFF0000u) | (v & 0xFFFF));
            break;
        }
        case 0x40: {
            // Handle 2 is standard error; text for any other handle is collected as standard
            // output. AX returns the full count, so a write is never short.
            const uint16_t bx = static_cast<uint16_t>(Reg(UC_X86_REG_EBX));
            const uint16_t cx = static_cast<uint16_t>(Reg(UC_X86_REG_ECX));
            std::string text;
            for (uint16_t i = 0; i < cx; ++i) text += static_cast<char>(Byte(Linear(ds, static_cast<uint16_t>(dx + i))));
            (bx == 2 ? err : out) += text;
            setAx(cx);
            SetCarry(false);
            break;
        }
        case 0x48: {
            const uint16_t bx = static_cast<uint16_t>(Reg(UC_X86_REG_EBX));
            // One block at a time. A refusal reports the largest free size in BX, which is how a
            // program asks for it: by requesting more than there can be.
            if (dosBlocks != 0 || bx > dosFreeParagraphs) {
                setAx(8);  // not enough memory
                SetReg(UC_X86_REG_EBX, (Reg(UC_X86_REG_EBX) & 0xFFFF0000u) | (dosBlocks != 0 ? 0 : dosFreeParagraphs));
                SetCarry(true);
                break;
            }
            ++dosBlocks;
            setAx(kDosBlockSegment);
            SetCarry(false);
            break;
        }
        case 0x49:
            if (dosBlocks == 0 || static_cast<uint16_t>(Reg(UC_X86_REG_ES)) != kDosBlockSegment) {
                setAx(9);  // invalid block
                SetCarry(true);
                break;
            }
            --dosBlocks;
            SetCarry(false);
            break;
        case 0x4A: SetCarry(false); break;  // the program's own block, kept to its segment
        case 0x4C:
            // Tells Execute that this stop is the program's ending and not a run that stopped in
            // the wrong place.
            ended = true;
            exitStatus = al;
            uc_emu_stop(uc);
            break;
        default:
            setAx(5);  // access denied: no file is served
            SetCarry(true);
            break;
    }
}

void RealPc::Multiplex() {
    Advance(20);
    const uint16_t ax = static_cast<uint16_t>(Reg(UC_X86_REG_EAX));
    char name[16];
    std::snprintf(name, sizeof name, "2F/%04X", ax);
    calls.push_back(name);
    if (ax == 0x4300) {
        // Without a driver AX is left alone; the caller sees no 0x80 in AL and takes XMS to be
        // absent.
        if (hasXms) SetReg(UC_X86_REG_EAX, (Reg(UC_X86_REG_EAX) & 0xFFFFFF00u) | 0x80);
    } else if (ax == 0x4310) {
        SetReg(UC_X86_REG_ES, kStubSegment);
        SetReg(UC_X86_REG_EBX, (Reg(UC_X86_REG_EBX) & 0xFFFF0000u) | kXmsEntry);
    } else if (ax == 0x1680) {
        // Giving up the time slice costs a millisecond on top of the call's 20 us, so an idle loop
        // reaches its time-out in few turns. AL=0 says that the call is supported.
        Advance(1000);
        SetReg(UC_X86_REG_EAX, Reg(UC_X86_REG_EAX) & 0xFFFFFF00u);
    }
}

// The BIOS keyboard: never a key.
void RealPc::Bios16() {
    const uint8_t ah = static_cast<uint8_t>(Reg(UC_X86_REG_EAX) >> 8);
    // The zero flag is the BIOS's sign for an empty buffer.
    if (ah == 0x01) SetZero(true);
    // A real BIOS would wait for a key here; the model returns 0 so that the run cannot hang.
    if (ah == 0x00) SetReg(UC_X86_REG_EAX, Reg(UC_X86_REG_EAX) & 0xFFFF0000u);
}

// The XMS driver, reached by a far call to its entry point.
void RealPc::Xms() {
    const uint8_t ah = static_cast<uint8_t>(Reg(UC_X86_REG_EAX) >> 8);
    char name[16];
    std::snprintf(name, sizeof name, "XMS/%02X", ah);
    calls.push_back(name);
    auto set = [&](int reg, uint16_t v) { SetReg(reg, (Reg(reg) & 0xFFFF0000u) | v); };
    // An XMS failure is AX=0 with the error code in BL; success is AX=1.
    auto fail = [&](uint8_t code) {
        set(UC_X86_REG_EAX, 0);
        SetReg(UC_X86_REG_EBX, (Reg(UC_X86_REG_EBX) & 0xFFFFFF00u) | code);
    };
    const uint16_t dx = static_cast<uint16_t>(Reg(UC_X86_REG_EDX));
    switch (ah) {
        // Counted, so that a test can see whether each enable was matched by a disable.
        case 0x05: ++a20Local; set(UC_X86_REG_EAX, 1); break;
        case 0x06:
            if (a20Local == 0) return fail(0x94);
            --a20Local;
            set(UC_X86_REG_EAX, 1);
            break;
        case 0x08: set(UC_X86_REG_EAX, xmsFreeKb); set(UC_X86_REG_EDX, xmsFreeKb); break;
        case 0x09:
            if (dx > xmsFreeKb) return fail(0xA0);
            xmsFreeKb = static_cast<uint16_t>(xmsFreeKb - dx);
            ++xmsAllocated;
            set(UC_X86_REG_EAX, 1);
            set(UC_X86_REG_EDX, 1);
            break;
        case 0x0A:
            if (xmsLocked != 0) return fail(0xAB);
            if (xmsAllocated == 0) return fail(0xA2);
            --xmsAllocated;
            // The handle is 1 for every allocation and no size is kept for it, so a release puts
            // the free amount back to the full figure.
            xmsFreeKb = kXmsKb;
            set(UC_X86_REG_EAX, 1);
            break;
        case 0x0C:
            ++xmsLocked;
            set(UC_X86_REG_EAX, 1);
            set(UC_X86_REG_EDX, kXmsBase >> 16);
            set(UC_X86_REG_EBX, kXmsBase & 0xFFFF);
            break;
        // All checks come before the copy, so a refused move leaves memory untouched.
        case 0x0B: {
            // The move: DS:SI points at length, source handle and offset,
            // destination handle and offset; handle 0 takes the offset as a
            // segment:offset pointer.
            ++xmsMoves;
            const uint32_t block = Linear(static_cast<uint16_t>(Reg(UC_X86_REG_DS)), Reg(UC_X86_REG_ESI) & 0xFFFF);
            const std::vector<uint8_t> m = Bytes(block, 16);
            // The structure is packed: length at 0, source handle at 4 and offset at 6,
            // destination handle at 10 and offset at 12, 16 bytes in all. The fields are put
            // together byte by byte because the offsets are not aligned.
            auto get32 = [&](size_t at) { return uint32_t{m[at]} | uint32_t{m[at + 1]} << 8 | uint32_t{m[at + 2]} << 16 | uint32_t{m[at + 3]} << 24; };
            auto get16 = [&](size_t at) { return static_cast<uint16_t>(m[at] | m[at + 1] << 8); };
            const uint32_t length = get32(0);
            auto where = [&](uint16_t handle, uint32_t offset, uint32_t* linear) {
                if (handle == 0) {
                    *linear = Linear(static_cast<uint16_t>(offset >> 16), offset & 0xFFFF);
                    return true;
                }
                *linear = kXmsBase + offset;
                return handle == 1 && xmsAllocated != 0 && offset + length <= uint32_t{kXmsKb} * 1024;
            };
            uint32_t from = 0, to = 0;
            if (length & 1) return fail(0xA7);
            if (!where(get16(4), get32(6), &from)) return fail(0xA4);
            if (!where(get16(10), get32(12), &to)) return fail(0xA6);
            // Tested after the checks on the arguments, so the forced failure meets only moves
            // that would have worked.
            if (failMoves) return fail(0xA9);
            // The source is read completely before anything is written, so overlapping areas copy
            // correctly.
            const std::vector<uint8_t> bytes = Bytes(from, length);
            if (length != 0) Write(to, bytes.data(), length);
            set(UC_X86_REG_EAX, 1);
            break;
        }
        case 0x0D:
            if (xmsLocked == 0) return fail(0xAA);
            --xmsLocked;
            set(UC_X86_REG_EAX, 1);
            break;
        default: fail(0x80); break;
    }
}

// Each access takes a microsecond, as an ISA bus cycle does; the timer's
// more, so that a delay loop that reads it moves the clock on in fewer
// instructions.
uint8_t RealPc::In(uint16_t port) {
    ++portAccesses;
    Advance(port == kPitChannel0 ? 200 : 1);
    // Reads the in-service bits once the guest has selected them; otherwise the request register,
    // which is always 0 here.
    if (port == kPicCommand) return picReadIsr ? picInService : 0;
    if (port == kPicMask) return picMask;
    if (port == kPitChannel0) {
        // A latched status byte is delivered once, ahead of the count, and does not disturb which
        // half of the count comes next.
        if (pitStatusNext) {
            pitStatusNext = false;
            return kPitStatusMode2;
        }
        // The timer counts down while the latched value grows. A latched 0x12345 gives 0xFFFF -
        // 0x2345 = 0xDCBA, read as 0xBA and then 0xDC.
        const uint16_t count = static_cast<uint16_t>(0xFFFF - (pitLatched & 0xFFFF));
        const uint8_t v = pitHigh ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
        pitHigh = !pitHigh;
        return v;
    }
    if (port >= kComBase && port < kComBase + kUartRegisterCount) {
        const bool dlab = (lcr & kLcrDlab) != 0;
        switch (port - kComBase) {
            case kRbr:
                if (dlab) return dll;
                // A made-up interrupt cause goes away as a real one would: line status by reading
                // the LSR, others by reading the data register. With spuriousForever it never
                // clears, which shows whether a handler's loop has a limit.
                if (spuriousCause != kIirRlsi && !spuriousForever) spuriousCause = 0;
                if (rx.empty()) return 0;
                {
                    const uint8_t c = rx.front();
                    rx.pop_front();
                    return c;
                }
            case kIer: return dlab ? dlm : ier;
            case kIir: {
                const uint8_t fifoBits = fifoEnabled ? kIirFifoEnabled : 0x00;
                // Comes before the real causes and ignores the interrupt enable register.
                if (spuriousCause != 0) return fifoBits | spuriousCause;
                // With the FIFO on, fewer bytes than the trigger level are
                // reported by the character time-out, as a 16550A does four
                // character times after the last byte came.
                static constexpr size_t kTriggers[4] = {1, 4, 8, 14};
                // The top two bits of the FCR choose the level: binary 10 is index 2, so 8 bytes.
                // Without the FIFO a single byte is enough.
                const size_t trigger = fifoEnabled ? kTriggers[(fcr & kFcrTriggerMask) >> 6] : 1;
                if (!rx.empty() && (ier & kIerRdi) != 0) return fifoBits | (rx.size() >= trigger ? kIirRdi : kIirCti);
                // Received data has priority over an empty transmitter. Reading the IIR clears the
                // transmitter's cause, as on the chip; otherwise a handler that loops until no
                // cause is left would not finish.
                if (thrEmptyPending && (ier & kIerThri) != 0) {
                    thrEmptyPending = false;
                    return fifoBits | kIirThri;
                }
                return fifoBits | kIirNoInt;
            }
            case kLcr: return lcr;
            case kMcr: return mcr;
            case kLsr:
                if (spuriousCause == kIirRlsi && !spuriousForever) spuriousCause = 0;
                // The transmitter is always empty, because a byte written counts as sent at once.
                return static_cast<uint8_t>((rx.empty() && !spuriousForever ? 0 : kLsrDr) | kLsrThre | kLsrTemt);
            case kMsr: return kMsrCts | kMsrDsr | kMsrDcd;
            case kScr: return scratch;
        }
    }
    // A port with nothing behind it reads as all ones.
    return 0xFF;
}

void RealPc::Out(uint16_t port, uint8_t value) {
    ++portAccesses;
    Advance(1);
    if (port == kPicCommand) {
        if (value == kPicEoi) {
            ++picEois;
            for (int bit = 0; bit < kPicLines; ++bit) {
                if (picInService & (1 << bit)) {
                    picInService = static_cast<uint8_t>(picInService & ~(1 << bit));
                    break;
                }
            }
        } else if (value == kPicReadIrr || value == kPicReadIsr) {
            picReadIsr = value == kPicReadIsr;
        }
        return;
    }
    if (port == kPicMask) {
        picMask = value;
        return;
    }
    if (port == kPitCommand) {
        if (value == kPitLatchChannel0) {
            // Microseconds turned into timer clocks. Both halves of the count are later read from
            // this one snapshot, so it cannot change between the two reads; the next read starts
            // with the low byte again.
            pitLatched = micros * kPitHz / 1000000;
            pitHigh = false;
        } else if (value == kPitReadBackStatus0) {
            pitStatusNext = true;
        }
        return;
    }
    if (port >= kComBase && port < kComBase + kUartRegisterCount) {
        const bool dlab = (lcr & kLcrDlab) != 0;
        switch (port - kComBase) {
            case kThr:
                if (dlab) {
                    dll = value;
                } else {
                    tx.push_back(value);
                    // The byte leaves immediately, so the transmitter's interrupt cause is due at
                    // once, whether or not it is enabled yet; In checks that when the IIR is read.
                    thrEmptyPending = true;
                }
                break;
            case kIer:
                if (dlab) {
                    dlm = value;
                } else {
                    ier = value;
                }
                break;
            case kFcr:
                fcr = value;
                // On a model without a FIFO the enable bit has no effect and the IIR never shows
                // the FIFO bits, which is how a driver tells an 8250 from a 16550A.
                fifoEnabled = hasFifo && (value & kFcrEnable) != 0;
                break;
            case kLcr: lcr = value; break;
            case kMcr: mcr = value; break;
            case kScr: scratch = value; break;
        }
    }
}

}  // namespace cpu
