// The parallel port through the processor's own port instructions (eppmode bit 3), after the
// kernel has opened the port range to this process. Needs root or CAP_SYS_RAWIO, and exists
// only on x86; elsewhere, and without the right, the error says to use the device instead.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/SystemError.h"
#include "board/ports/PortAccess.h"
#include "board/ports/PortWords.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define VORN_HAVE_PORT_INSTRUCTIONS 1
#endif

namespace vorn::ports {
namespace {

constexpr char kInstead[] = "; wyczysc bit 3 w eppmode i uzyj urzadzenia portu, np. --port /dev/parport0";

#ifdef VORN_HAVE_PORT_INSTRUCTIONS

// Made only after openDirectIoPort has had the kernel open both ranges; from then on this object
// owns that permission and gives it back in release.
class DirectIoPort final : public PortBackend {
public:
    DirectIoPort(std::uint32_t base, std::uint32_t ecpBase) : base_(base), ecpBase_(ecpBase) {}
    ~DirectIoPort() override { release(); }

    // Ports outside the opened range would fault the process; they read 0xFF instead.
    std::uint8_t read8(std::uint32_t port) override { return inRange(port, 1) ? inb(port16(port)) : 0xFF; }
    void write8(std::uint32_t port, std::uint8_t value) override {
        if (inRange(port, 1)) outb(value, port16(port));
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        // The port number stays the same for the whole block: each byte is another cycle on one
        // register.
        for (std::uint32_t i = 0; i < count; ++i) data[i] = read8(port);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        for (std::uint32_t i = 0; i < count; ++i) write8(port, data[i]);
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        for (std::uint32_t w = 0; w < words; ++w) {
            // A word at base+4 just fits, ending at base+7; at base+5, or anywhere in the ECP
            // range, it is refused and the buffer gets four 0xFF bytes.
            std::uint32_t v = inRange(port, 4) ? inl(port16(port)) : 0xFFFFFFFFu;
            unpackPortWord(v, data + 4u * w);
        }
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        for (std::uint32_t w = 0; w < words; ++w) {
            const std::uint32_t v = packPortWord(data + 4u * w);
            if (inRange(port, 4)) outl(v, port16(port));
        }
    }
    void release() override {
        if (!open_) return;
        // Cleared before the permission goes, so that an access made afterwards fails inRange
        // instead of faulting, and a second call, such as the destructor's, returns at once.
        open_ = false;
        ioperm(base_, kDirectIoSpan, 0);
        if (ecpBase_ != kNoEcpBase) ioperm(ecpBase_, kEcpSpan, 0);
    }

private:
    bool inRange(std::uint32_t port, std::uint32_t width) const {
        return open_ && (inDirectIoRange(base_, port, width) || inEcpRange(ecpBase_, port, width));
    }
    // Loses nothing: callers check inRange first, and openDirectIoPort admits no range that
    // reaches past port 0xFFFF.
    static unsigned short port16(std::uint32_t port) { return static_cast<unsigned short>(port); }

    std::uint32_t base_;
    std::uint32_t ecpBase_;
    volatile bool open_ = true;
};
#endif

}  // namespace

std::string directIoRefusal(std::uint32_t base, int error) {
    char range[32];
    // Base 0x378 gives "378-37F".
    std::snprintf(range, sizeof range, "%X-%X", base, base + 7u);
    std::string text = std::string("Brak dostepu do portow ") + range + " instrukcjami procesora (eppmode bit 3): " +
                       systemErrorText(error);
    if (error == EPERM) text += ". Potrzebne sa prawa roota lub uprawnienie CAP_SYS_RAWIO";
    return text + kInstead;
}

std::unique_ptr<PortBackend> openDirectIoPort(std::uint32_t base, std::uint32_t ecpBase, std::string& error) {
#ifdef VORN_HAVE_PORT_INSTRUCTIONS
    // The highest base accepted is 0xFFF8, whose last port is 0xFFFF. Subtracting from the
    // constant avoids the wrap that base + kDirectIoSpan would have near the top of 32 bits.
    if (base > 0x10000u - kDirectIoSpan) {
        error = directIoRefusal(base, EINVAL);
        return nullptr;
    }
    if (ioperm(base, kDirectIoSpan, 1) != 0) {
        error = directIoRefusal(base, errno);
        return nullptr;
    }
    if (ecpBase != kNoEcpBase && (ecpBase > 0x10000u - kEcpSpan || ioperm(ecpBase, kEcpSpan, 1) != 0)) {
        // Taken before the next ioperm can overwrite errno. When the range check itself refused,
        // ioperm was not called and errno says nothing about it, hence EINVAL.
        const int reason = ecpBase > 0x10000u - kEcpSpan ? EINVAL : errno;
        // No DirectIoPort exists yet to release the first range, so it is closed here.
        ioperm(base, kDirectIoSpan, 0);
        error = directIoRefusal(ecpBase, reason);
        return nullptr;
    }
    return std::make_unique<DirectIoPort>(base, ecpBase);
#else
    (void)base;
    (void)ecpBase;
    error = std::string("Instrukcje portow procesora (eppmode bit 3) nie sa dostepne na tej platformie") + kInstead;
    return nullptr;
#endif
}

}  // namespace vorn::ports
