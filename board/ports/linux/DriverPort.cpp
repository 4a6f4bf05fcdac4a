// The parallel port through the kernel's ppdev driver, the role the port library plays on
// Windows. Data, status and control are ioctls; EPP address and data cycles are read()/write()
// in EPP mode, so a block is one call into the kernel (reads come back in pieces of at most
// the driver's buffer, 1 KB). No root needed: the user needs only access to the device file.
//
// What the kernel's parport_pc and ppdev do on their own, as seen on the port's registers:
// - the claim writes the driver's saved control value (on the first claim 0x0C, the EPP
//   address strobe active, with the interrupt-enable bit 0x10 of a port with an IRQ); that bit
//   stays in every control value written after it (it is no line of the cable);
// - closing a descriptor whose last mode was not compatibility mode makes the kernel end that
//   mode on the lines: after EPP data cycles it drives nInit low for 50 us or more (the XSV
//   boards' PROGRAM line, which would clear the design) and leaves nSelectIn (the address
//   strobe) active; after EPP address cycles it strobes nSelectIn and nAutoFd and waits tens
//   of milliseconds for an answer;
// - after an EPP cycle the board did not answer, the driver reads the port's timeout flag,
//   clears it and reports only a short or failed read()/write(), so the flag never reaches a
//   status read (vorn learns of a refused byte from it: config after each chunk, detection).
// So the backend writes its idle value straight after the claim and returns to compatibility
// mode before it releases: after vorn's last access the lines stay as that access left them.
// And it keeps what the driver swallowed: a short or failed EPP call shows as the timeout
// flag in the next status read (see timedOut_).
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "board/PortSignals.h"
#include "common/SystemError.h"
#include "platform/Platform.h"
#include "board/ports/PortAccess.h"

namespace vorn::ports {
namespace {

// The driver moves at most this much per call in non-blocking mode.
constexpr std::uint32_t kDriverBuffer = 1024;

class PpdevPort final : public PortBackend {
public:
    PpdevPort(int fd, std::uint32_t base, std::uint8_t control) : fd_(fd), base_(base), controlLow_(control) {}
    ~PpdevPort() override { release(); }

    std::uint8_t read8(std::uint32_t port) override {
        std::uint8_t v = 0xFF;
        switch (port - base_) {
            case kPortData: ioctl(fd_, PPRDATA, &v); break;
            case kPortStatus:
                ioctl(fd_, PPRSTATUS, &v);
                if (timedOut_) v |= kStatusTimeout;
                timedOut_ = false;  // as reading the status clears the flag on the port
                break;
            case kPortControl:
                if (ioctl(fd_, PPRCONTROL, &v) == 0) v = static_cast<std::uint8_t>((v & 0x0F) | (reverse_ ? 0x20 : 0));
                break;
            case kPortEppAddress: eppRead(true, &v, 1); break;
            case kPortEppData: eppRead(false, &v, 1); break;
            default: break;
        }
        return v;
    }

    void write8(std::uint32_t port, std::uint8_t value) override {
        switch (port - base_) {
            case kPortData: ioctl(fd_, PPWDATA, &value); break;
            case kPortControl: writeControl(value); break;
            case kPortEppAddress: eppWrite(true, &value, 1); break;
            case kPortEppData: eppWrite(false, &value, 1); break;
            default: break;  // the status register cannot be written
        }
    }

    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        blockRead(port, data, count);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        blockWrite(port, data, count);
    }
    // 32-bit words through ppdev are the same bytes in the same order in one call.
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        blockRead(port, data, words * 4u);
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        blockWrite(port, data, words * 4u);
    }

    bool ownsRegisters() const override { return false; }
    void release() override {
        // Only system calls: this also runs from a signal handler.
        int fd = fd_;
        if (fd < 0) return;
        fd_ = -1;
        // The data lines keep their direction too: the next claimant's claim sets its own.
        if (mode_ != -1 && mode_ != IEEE1284_MODE_COMPAT) {
            int compat = IEEE1284_MODE_COMPAT;
            ioctl(fd, PPSETMODE, &compat);
        }
        ioctl(fd, PPRELEASE);
        ::close(fd);
    }

private:
    void blockRead(std::uint32_t port, std::uint8_t* data, std::uint32_t count) {
        std::uint32_t offset = port - base_;
        if (offset == kPortEppAddress || offset == kPortEppData) {
            eppRead(offset == kPortEppAddress, data, count);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) data[i] = read8(port);
        }
    }

    void blockWrite(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) {
        std::uint32_t offset = port - base_;
        if (offset == kPortEppAddress || offset == kPortEppData) {
            eppWrite(offset == kPortEppAddress, data, count);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) write8(port, data[i]);
        }
    }

    // The kernel sets and clears the direction bit only through PPDATADIR; a control write
    // keeps it. A write that only turns the lines around is therefore that one call.
    void writeControl(std::uint8_t value) {
        bool reverse = (value & 0x20) != 0;
        auto low = static_cast<std::uint8_t>(value & 0x0F);
        if (reverse != reverse_) {
            int dir = reverse ? 1 : 0;
            ioctl(fd_, PPDATADIR, &dir);
            reverse_ = reverse;
            if (low == controlLow_) return;
        }
        ioctl(fd_, PPWCONTROL, &low);
        controlLow_ = low;
    }

    void setMode(bool address) {
        int mode = IEEE1284_MODE_EPP | (address ? IEEE1284_ADDR : 0);
        if (mode == mode_) return;
        if (ioctl(fd_, PPSETMODE, &mode) == 0) mode_ = mode;
    }

    // A board that does not answer ends the read early (the descriptor is non-blocking, so the
    // driver does not retry for ever); the bytes it did not give read as a silent bus, 0xFF.
    // The driver gives one call at most its 1 KB buffer; fewer bytes than that (the byte-wise
    // path stops at the cycle that timed out), EAGAIN (the first cycle timed out) or EIO (the
    // fast path below) mean a timeout, which is latched for the next status read.
    // With PP_FASTREAD the driver moves a call's bytes without a status read after each one
    // (one bus cycle per byte instead of two) and checks the timeout flag once, at the end:
    // a timeout anywhere in a call of two bytes or more fails the whole call (EIO) and its
    // bytes are not handed out. The data then stand exactly up to the start of that call, a
    // multiple of the 1 KB driver buffer from the block's start, and read as 0xFF from there;
    // a single byte still gets its own status check and fails alone.
    void eppRead(bool address, std::uint8_t* data, std::uint32_t count) {
        std::uint32_t got = 0;
        if (fd_ >= 0) {
            setMode(address);
            while (got < count) {
                const std::uint32_t buffer = std::min(count - got, kDriverBuffer);
                ssize_t n = ::read(fd_, data + got, count - got);
                if (n > 0) {
                    got += static_cast<std::uint32_t>(n);
                    if (static_cast<std::uint32_t>(n) < buffer) timedOut_ = true;
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    timedOut_ = true;
                    break;
                }
            }
        }
        if (got < count) std::memset(data + got, 0xFF, count - got);
    }

    // In non-blocking mode the driver stops after one buffer; a longer block is sent with the
    // descriptor blocking for that call, which is safe for writes (the driver gives up when the
    // board does not answer) and keeps a block to one write. Bytes the board refused are lost,
    // as on the hardware EPP port, and the timeout is latched for the next status read: on a
    // call that fails (EIO: a fast-path buffer timed out; 0: the first byte-wise cycle did,
    // which is what the driver gives for a single byte and on a port without hardware EPP) or
    // that moves fewer bytes than it was given (non-blocking: one driver buffer, cut short by
    // a timed-out cycle; blocking: the driver's loop stops at a buffer that failed, or at a
    // caught signal, and the only ones vorn catches end the run).
    void eppWrite(bool address, const std::uint8_t* data, std::uint32_t count) {
        if (fd_ < 0 || count == 0) return;
        setMode(address);
        bool blocking = count > kDriverBuffer;
        int flags = 0;
        if (blocking) {
            flags = fcntl(fd_, F_GETFL);
            if (flags < 0 || fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) blocking = false;
        }
        std::uint32_t sent = 0;
        while (sent < count) {
            const std::uint32_t expected = blocking ? count - sent : std::min(count - sent, kDriverBuffer);
            ssize_t n = ::write(fd_, data + sent, count - sent);
            if (n > 0) {
                sent += static_cast<std::uint32_t>(n);
                if (static_cast<std::uint32_t>(n) < expected) timedOut_ = true;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                timedOut_ = true;
                break;
            }
        }
        if (blocking) fcntl(fd_, F_SETFL, flags);
    }

    int fd_;
    std::uint32_t base_;
    std::uint8_t controlLow_;
    bool reverse_ = false;
    int mode_ = -1;
    // An EPP cycle through the driver timed out since the last status read: that read shows
    // the port's timeout flag (kStatusTimeout) and clears this, as the port's own flag is
    // cleared by reading the status. Never set while the board answers every byte.
    bool timedOut_ = false;
};

constexpr const char kBusyRemedy[] = "port zajety przez inny sterownik, np. lp: sudo rmmod lp";

// What the user can do about a refusal, by its reason; the model is always a way out.
const char* remedy(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return "zaladuj moduly jadra: sudo modprobe parport_pc ppdev";
        case EACCES:
        case EPERM:
            return "dolacz do grupy wlasciciela urzadzenia (ls -l URZADZENIE, zwykle lp): sudo usermod -aG lp $USER, "
                   "potem zaloguj sie ponownie";
        case EBUSY:
            return kBusyRemedy;
        case ENOTTY:
            return "podaj urzadzenie portu rownoleglego, np. --port /dev/parport0";
        default:
            return nullptr;
    }
}

// The refusal on its own line, then what to do, each on an indented line of its own (the
// link shows the refusal on the console and the advice on stderr).
// The remedy goes by remedyFor, which is the reason itself except where a step's reason
// means something else than the same errno elsewhere.
std::string failure(const char* what, const std::string& device, int error, int remedyFor) {
    std::string text = std::string(what) + " " + device + ": " + systemErrorText(error);
    if (const char* r = remedy(remedyFor)) {
        std::string todo = r;
        if (std::size_t at = todo.find("URZADZENIE"); at != std::string::npos) todo.replace(at, 10, device);
        text += "\n\tCo zrobic: " + todo + ".";
    }
    return text + "\n\tBez plyty: --port model:xsv300.";
}
std::string failure(const char* what, const std::string& device, int error) { return failure(what, device, error, error); }

}  // namespace

bool refusalMeansBusy(const std::string& error) { return error.find(kBusyRemedy) != std::string::npos; }

const char* defaultPortSpec() { return "/dev/parport0"; }

const char* portSpecHelp() { return "a device (default /dev/parport0)"; }

std::unique_ptr<PortBackend> openDriverPort(const std::string& device, std::uint32_t base, std::string& error) {
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = failure("Nie mozna otworzyc portu", device, errno);
        return nullptr;
    }
    // Exclusive access has to be asked for before the claim, or the driver refuses it.
    if (ioctl(fd, PPEXCL) != 0) {
        error = failure("Nie mozna uzyskac wylacznego dostepu do portu", device, errno);
        ::close(fd);
        return nullptr;
    }
    if (ioctl(fd, PPCLAIM) != 0) {
        int e = errno;
        // With exclusive access asked for, a port another driver (lp) or another vorn has
        // registered fails the claim with ENXIO (EBUSY for a claim without exclusivity): the
        // device exists, so the remedy is the busy port's, not the missing module's.
        error = failure("Nie mozna zajac portu", device, e, e == ENXIO ? EBUSY : e);
        ::close(fd);
        return nullptr;
    }
    // The claim left the driver's own control value (the EPP address strobe active) on the
    // lines: the idle value at once, so the board sees no strobe before the first access.
    int forward = 0;
    int fast = PP_FASTWRITE | PP_FASTREAD;
    std::uint8_t control = kControlIdle;
    if (ioctl(fd, PPDATADIR, &forward) != 0 || ioctl(fd, PPWCONTROL, &control) != 0 ||
        ioctl(fd, PPSETFLAGS, &fast) != 0) {
        error = failure("Nie mozna ustawic portu", device, errno);
        ioctl(fd, PPRELEASE);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PpdevPort>(fd, base, control);
}

}  // namespace vorn::ports
