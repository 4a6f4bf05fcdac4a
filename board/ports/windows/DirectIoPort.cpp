// The parallel port through the processor's own port instructions (eppmode bit 3). Only the
// 32-bit build can execute them, and only where the system grants a user program port access
// (a port-access driver does that on older Windows). Elsewhere an instruction raises a
// privileged-instruction exception: a vectored handler that knows the few instructions below
// steps over them, so the refusal becomes a message, never a crash. A 64-bit process faults
// the same way on every system, so the 64-bit build refuses bit 3 at once.
#include <windows.h>

#include <cstdio>

#include "board/ports/PortAccess.h"
#include "board/ports/PortWords.h"

namespace vorn::ports {
namespace {

constexpr char kInstead[] =
    "; wyczysc bit 3 w eppmode i uzyj biblioteki portu (np. --port dll:DlPortIO.dll) albo modelu plyty "
    "(--port model:xsv300)";

#if defined(__i386__)

// Each helper loads its result register with a silent bus (all ones) first, so an
// instruction the handler steps over reads as 0xFF. in/out with DX are one byte long.
extern "C" {
std::uint32_t vorn_in8(std::uint32_t port);
std::uint32_t vorn_in32(std::uint32_t port);
void vorn_out8(std::uint32_t port, std::uint32_t value);
void vorn_out32(std::uint32_t port, std::uint32_t value);
extern const char vorn_in8_at[], vorn_in32_at[], vorn_out8_at[], vorn_out32_at[];
}
asm(".text\n"
    ".globl _vorn_in8\n_vorn_in8:\n  movl 4(%esp), %edx\n  movl $0xFF, %eax\n"
    ".globl _vorn_in8_at\n_vorn_in8_at:\n  inb %dx, %al\n  movzbl %al, %eax\n  ret\n"
    ".globl _vorn_in32\n_vorn_in32:\n  movl 4(%esp), %edx\n  movl $0xFFFFFFFF, %eax\n"
    ".globl _vorn_in32_at\n_vorn_in32_at:\n  inl %dx, %eax\n  ret\n"
    ".globl _vorn_out8\n_vorn_out8:\n  movl 4(%esp), %edx\n  movl 8(%esp), %eax\n"
    ".globl _vorn_out8_at\n_vorn_out8_at:\n  outb %al, %dx\n  ret\n"
    ".globl _vorn_out32\n_vorn_out32:\n  movl 4(%esp), %edx\n  movl 8(%esp), %eax\n"
    ".globl _vorn_out32_at\n_vorn_out32_at:\n  outl %eax, %dx\n  ret\n");

volatile LONG faults = 0;

LONG CALLBACK onPortFault(EXCEPTION_POINTERS* info) {
    DWORD code = info->ExceptionRecord->ExceptionCode;
    if (code != EXCEPTION_PRIV_INSTRUCTION && code != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    auto at = reinterpret_cast<const char*>(info->ContextRecord->Eip);
    if (at != vorn_in8_at && at != vorn_in32_at && at != vorn_out8_at && at != vorn_out32_at)
        return EXCEPTION_CONTINUE_SEARCH;
    InterlockedIncrement(&faults);
    info->ContextRecord->Eip += 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

class DirectIoPort final : public PortBackend {
public:
    DirectIoPort(std::uint32_t base, std::uint32_t ecpBase) : base_(base), ecpBase_(ecpBase) {}
    ~DirectIoPort() override { release(); }

    std::uint8_t read8(std::uint32_t port) override {
        return inRange(port, 1) ? static_cast<std::uint8_t>(vorn_in8(port)) : 0xFF;
    }
    void write8(std::uint32_t port, std::uint8_t value) override {
        if (inRange(port, 1)) vorn_out8(port, value);
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) data[i] = read8(port);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) write8(port, data[i]);
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        for (std::uint32_t w = 0; w < words; ++w) {
            std::uint32_t v = inRange(port, 4) ? vorn_in32(port) : 0xFFFFFFFFu;
            unpackPortWord(v, data + 4u * w);
        }
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint32_t v = packPortWord(data + 4u * w);
            if (inRange(port, 4)) vorn_out32(port, v);
        }
    }
    void release() override { open_ = false; }

private:
    bool inRange(std::uint32_t port, std::uint32_t width) const {
        return open_ && (inDirectIoRange(base_, port, width) || inEcpRange(ecpBase_, port, width));
    }

    std::uint32_t base_;
    std::uint32_t ecpBase_;
    volatile bool open_ = true;
};
#endif

}  // namespace

std::string directIoRefusal(std::uint32_t base, int error) {
    char text[160];
    if (error == static_cast<int>(EXCEPTION_PRIV_INSTRUCTION)) {
        std::snprintf(text, sizeof text,
                      "Brak dostepu do portow %X-%X instrukcjami procesora (eppmode bit 3): system nie pozwala na "
                      "nie programowi (brak sterownika dostepu do portow)",
                      base, base + 7u);
    } else {
        std::snprintf(text, sizeof text, "Zly adres portow %X-%X dla instrukcji procesora (eppmode bit 3)", base,
                      base + 7u);
    }
    return text + std::string(kInstead);
}

std::unique_ptr<PortBackend> openDirectIoPort(std::uint32_t base, std::uint32_t ecpBase, std::string& error) {
#if defined(__i386__)
    if (base > 0x10000u - kDirectIoSpan || (ecpBase != kNoEcpBase && ecpBase > 0x10000u - kEcpSpan)) {
        error = directIoRefusal(base, 0);
        return nullptr;
    }
    static PVOID handler = AddVectoredExceptionHandler(1, onPortFault);
    if (handler == nullptr) {
        error = directIoRefusal(base, static_cast<int>(EXCEPTION_PRIV_INSTRUCTION));
        return nullptr;
    }
    // The status register reads without side effects: the system's answer to it stands for
    // the whole range.
    LONG before = faults;
    (void)vorn_in8(base + 1u);
    if (faults != before) {
        error = directIoRefusal(base, static_cast<int>(EXCEPTION_PRIV_INSTRUCTION));
        return nullptr;
    }
    return std::make_unique<DirectIoPort>(base, ecpBase);
#else
    (void)base;
    (void)ecpBase;
    error = std::string("Instrukcje portow procesora (eppmode bit 3) nie dzialaja w 64-bitowym vorn.exe (proces "
                        "64-bitowy nie dostaje dostepu do portow); uzyj 32-bitowego vorn.exe ze sterownikiem "
                        "dostepu do portow") +
            kInstead;
    return nullptr;
#endif
}

}  // namespace vorn::ports
