// A stand-in for the kernel's ppdev driver (with parport_pc below it), preloaded into a
// process (LD_PRELOAD) so that the real ppdev backend runs against the board model with no
// parallel port. It takes over open/ioctl/read/write/fcntl/close for one fake device path and
// answers them as the real drivers were seen to do in a QEMU guest:
// - every open succeeds; the port is registered at the first PPCLAIM, which fails with ENXIO
//   when exclusive access was asked for and another driver (lp, another opener) is
//   registered, or when an exclusive opener holds the port;
// - the first claim of an open writes control 0x1C (0x0C, the EPP address strobe active, with
//   the interrupt-enable bit 0x10, which stays in every control value written after it),
//   then enables the interrupt once more; a later claim writes the value saved at the release;
// - a control write with bit 5 turns the data lines around and never back (only PPDATADIR
//   does), a control read is the driver's copy of the low four bits;
// - EPP reads and writes move at most the 1 KB driver buffer per non-blocking call; without
//   PP_FASTREAD/PP_FASTWRITE a byte is followed by a status check and a timeout ends the
//   call with the bytes so far; with them a call of two bytes or more cycles all its bytes,
//   checks once and fails with EIO on a timeout (a read then hands out nothing);
// - a port without hardware EPP (model fault noepp) gets the kernel's software EPP: each
//   cycle driven on the control lines with the wait line polled (a bounded number of status
//   reads), the fast flags ignored, the bytes so far returned (0 for a first byte that timed
//   out, which a write hands on as its result); a timed-out cycle leaves its strobe active;
// - a blocking EPP read that gets nothing retries for ever;
// - closing an open whose mode is not compatibility mode ends that mode on the lines first
//   (EPP data mode: nInit low, then nInit high with nSelectIn active; EPP address mode: the
//   general termination on nSelectIn and nAutoFd), claiming the port for it (one write of
//   the saved control value) if it was released.
// It counts every call into the "kernel", and can log every value written to the control
// register, as the lines see it.
//
// Environment:
//   VORN_SHIM_DEVICE       the fake device path (required; other paths go to the system)
//   VORN_SHIM_MODEL        model setting, default model:xsv300
//   VORN_SHIM_COUNTS       file that receives the counts, one "name value" a line, at each
//                          release, close and at exit
//   VORN_SHIM_LINES        file that receives "claim", "release", "close" and "C xx" (every
//                          control register write, 0x10 and 0x20 included), one a line
//   VORN_SHIM_MODES        when set, that file also gets "mode M" for every PPSETMODE and
//                          "negot M" for every PPNEGOT (M: compat, epp, epp-addr or hex)
//   VORN_SHIM_REGISTRY     a file through which the openers of several processes see each
//                          other's registration on the port (an flock of it, which ends with
//                          the process, as the kernel unregisters a dead process's opener)
//   VORN_SHIM_HELD         when set, another driver (lp) is registered on the port
//   VORN_SHIM_OPEN_ERRNO   open fails with this errno (e.g. 13 for EACCES)
//   VORN_SHIM_CLAIM_ERRNO  PPCLAIM fails with this errno (e.g. 16 for EBUSY)
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "board/model/ModelPort.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t kDriverBuffer = 1024;  // PP_BUFFER_SIZE of the driver
// The driver's initial saved state: nSelectIn active, nInit high, and the interrupt enable of
// a port with an IRQ (as QEMU's at IRQ 7).
constexpr std::uint8_t kClaimControl = 0x1C;
constexpr std::uint8_t kIrqEnable = 0x10;
constexpr std::uint8_t kReverse = 0x20;
constexpr std::size_t kMaxOpens = 8;
// Status reads of one wait of the kernel's software EPP before it gives up (about what its
// 35 us of polling and the jiffy after it come to on QEMU's port).
constexpr int kSoftwareEppPolls = 100;
constexpr std::uint8_t kStrobe = 0x01, kAutoFd = 0x02, kInit = 0x04, kSelectIn = 0x08;

using OpenFn = int (*)(const char*, int, ...);
using IoctlFn = int (*)(int, unsigned long, ...);
using ReadFn = ssize_t (*)(int, void*, size_t);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using CloseFn = int (*)(int);
using FcntlFn = int (*)(int, int, ...);

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Counts {
    std::uint64_t open = 0, close = 0, ioctl = 0, read = 0, write = 0, fcntl = 0;
    std::uint64_t claim = 0, release = 0, excl = 0, setmode = 0, setflags = 0, settime = 0, datadir = 0;
    std::uint64_t rdata = 0, wdata = 0, rstatus = 0, rcontrol = 0, wcontrol = 0, other = 0;
    std::uint64_t wcontrolBit5 = 0;     // control writes that tried to set the direction bit
    std::uint64_t refused = 0;          // calls the driver refused (not claimed, wrong mode, ...)
    std::uint64_t eppBytesRead = 0, eppBytesWritten = 0, slowWrites = 0, slowReads = 0;
    std::uint64_t fastReads = 0, eioCalls = 0, statusChecks = 0;
};

// One open of the device: ppdev's per-file state.
struct Open {
    int fd = -1;
    bool nonBlocking = false;
    bool exclusive = false;
    bool registered = false;
    bool claimed = false;
    int mode = IEEE1284_MODE_COMPAT;
    int flags = 0;
    int savedControl = -1;  // -1: the driver's initial state
    int registryFd = -1;    // the lock of VORN_SHIM_REGISTRY while registered
};

struct Shim {
    std::string device;
    std::string countsPath;
    std::string linesPath;
    std::string spec = "model:xsv300";
    int openErrno = 0;
    int claimErrno = 0;
    bool heldByOther = false;
    bool logModes = false;
    std::string registryPath;

    std::array<Open, kMaxOpens> opens{};
    int registeredCount = 0;
    bool exclusiveHolder = false;
    Open* claimant = nullptr;
    std::uint8_t control = 0x04;  // the port's control register as written (bits 0-5)
    std::shared_ptr<vorn::BoardModel> model;
    Counts n;

    Shim() {
        if (const char* v = std::getenv("VORN_SHIM_DEVICE")) device = v;
        if (const char* v = std::getenv("VORN_SHIM_COUNTS")) countsPath = v;
        if (const char* v = std::getenv("VORN_SHIM_LINES")) linesPath = v;
        if (const char* v = std::getenv("VORN_SHIM_MODEL"); v != nullptr && *v != '\0') spec = v;
        if (const char* v = std::getenv("VORN_SHIM_OPEN_ERRNO")) openErrno = std::atoi(v);
        if (const char* v = std::getenv("VORN_SHIM_CLAIM_ERRNO")) claimErrno = std::atoi(v);
        if (const char* v = std::getenv("VORN_SHIM_HELD"); v != nullptr && *v != '\0') heldByOther = true;
        if (const char* v = std::getenv("VORN_SHIM_MODES"); v != nullptr && *v != '\0') logModes = true;
        if (const char* v = std::getenv("VORN_SHIM_REGISTRY")) registryPath = v;
        if (heldByOther) ++registeredCount;
        if (!linesPath.empty()) {
            static auto realOpen = next<OpenFn>("open");
            static auto realClose = next<CloseFn>("close");
            int out = realOpen(linesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out >= 0) realClose(out);
        }
    }

    void writeFile(const std::string& path, const char* text, std::size_t length, bool append) const {
        static auto realOpen = next<OpenFn>("open");
        static auto realWrite = next<WriteFn>("write");
        static auto realClose = next<CloseFn>("close");
        int out = realOpen(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
        if (out < 0) return;
        (void)!realWrite(out, text, length);
        realClose(out);
    }

    void logLine(const char* text) const {
        if (!linesPath.empty()) writeFile(linesPath, text, std::strlen(text), true);
    }

    void saveCounts() const {
        if (countsPath.empty()) return;
        char text[2048];
        const vorn::ModelCounters* mc = model ? &model->counters() : nullptr;
        int len = std::snprintf(
            text, sizeof text,
            "open %llu\nclose %llu\nioctl %llu\nread %llu\nwrite %llu\nfcntl %llu\n"
            "kernel %llu\n"
            "PPCLAIM %llu\nPPRELEASE %llu\nPPEXCL %llu\nPPSETMODE %llu\nPPSETFLAGS %llu\nPPSETTIME %llu\n"
            "PPDATADIR %llu\nPPRDATA %llu\nPPWDATA %llu\nPPRSTATUS %llu\nPPRCONTROL %llu\nPPWCONTROL %llu\n"
            "other_ioctl %llu\nwcontrol_bit5 %llu\nrefused %llu\nepp_bytes_read %llu\nepp_bytes_written %llu\n"
            "slow_writes %llu\nslow_reads %llu\nfast_reads %llu\neio_calls %llu\nstatus_checks %llu\n"
            "model_single %llu\nmodel_block_calls %llu\n",
            ull(n.open), ull(n.close), ull(n.ioctl), ull(n.read), ull(n.write), ull(n.fcntl),
            ull(n.ioctl + n.read + n.write + n.fcntl), ull(n.claim), ull(n.release), ull(n.excl), ull(n.setmode),
            ull(n.setflags), ull(n.settime), ull(n.datadir), ull(n.rdata), ull(n.wdata), ull(n.rstatus),
            ull(n.rcontrol), ull(n.wcontrol), ull(n.other), ull(n.wcontrolBit5), ull(n.refused),
            ull(n.eppBytesRead), ull(n.eppBytesWritten), ull(n.slowWrites), ull(n.slowReads), ull(n.fastReads),
            ull(n.eioCalls), ull(n.statusChecks), ull(mc ? mc->singleAccesses() : 0), ull(mc ? mc->blockCalls() : 0));
        if (len <= 0) return;
        writeFile(countsPath, text, static_cast<std::size_t>(len) < sizeof text ? static_cast<std::size_t>(len) : sizeof text - 1,
                  false);
    }
    static unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

    Open* find(int f) {
        if (f < 0) return nullptr;
        for (Open& o : opens) {
            if (o.fd == f) return &o;
        }
        return nullptr;
    }

    int openDevice(int openFlags) {
        ++n.open;
        if (openErrno != 0) {
            errno = openErrno;
            return -1;
        }
        Open* slot = nullptr;
        for (Open& o : opens) {
            if (o.fd < 0) {
                slot = &o;
                break;
            }
        }
        if (slot == nullptr) {
            errno = EMFILE;
            return -1;
        }
        std::string error;
        if (!model) {
            model = vorn::openSharedModel(spec, error);
            if (model) control = static_cast<std::uint8_t>(model->readRegister(vorn::kPortControl) & 0x2F);
        }
        if (!model) {
            std::fprintf(stderr, "ppdev shim: %s\n", error.c_str());
            errno = ENXIO;
            return -1;
        }
        static auto realOpen = next<OpenFn>("open");
        int fd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        *slot = Open{};
        slot->fd = fd;
        slot->nonBlocking = (openFlags & O_NONBLOCK) != 0;
        return fd;
    }

    int refuse(int e) {
        ++n.refused;
        errno = e;
        return -1;
    }

    // One write of the port's control register. The board sees the lines and the direction;
    // the interrupt-enable bit is no line.
    void writeControlRegister(std::uint8_t value) {
        control = value;
        model->writeRegister(vorn::kPortControl, static_cast<std::uint8_t>(value & 0x2F));
        char text[16];
        std::snprintf(text, sizeof text, "C %02X\n", static_cast<unsigned>(value));
        logLine(text);
    }
    void frobControl(std::uint8_t mask, std::uint8_t value) {
        writeControlRegister(static_cast<std::uint8_t>((control & ~mask) | value));
    }

    void logMode(const char* what, int mode) const {
        if (!logModes) return;
        char text[48];
        if (mode == IEEE1284_MODE_COMPAT) std::snprintf(text, sizeof text, "%s compat\n", what);
        else if (mode == IEEE1284_MODE_EPP) std::snprintf(text, sizeof text, "%s epp\n", what);
        else if (mode == (IEEE1284_MODE_EPP | IEEE1284_ADDR)) std::snprintf(text, sizeof text, "%s epp-addr\n", what);
        else std::snprintf(text, sizeof text, "%s %X\n", what, static_cast<unsigned>(mode));
        logLine(text);
    }

    // The registration in other processes: an exclusive opener locks the registry alone,
    // others share it; either fails while the other kind holds it.
    bool registerElsewhere(Open& o) {
        if (registryPath.empty()) return true;
        static auto realOpen = next<OpenFn>("open");
        static auto realClose = next<CloseFn>("close");
        int fd = realOpen(registryPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        if (flock(fd, (o.exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            realClose(fd);
            return false;
        }
        o.registryFd = fd;
        return true;
    }
    void unregisterElsewhere(Open& o) {
        if (o.registryFd < 0) return;
        static auto realClose = next<CloseFn>("close");
        realClose(o.registryFd);
        o.registryFd = -1;
    }

    int claim(Open& o) {
        if (!o.registered) {
            if ((o.exclusive && registeredCount > 0) || exclusiveHolder) return refuse(ENXIO);
            if (!registerElsewhere(o)) return refuse(ENXIO);
            o.registered = true;
            ++registeredCount;
            if (o.exclusive) exclusiveHolder = true;
        }
        if (claimant != nullptr) {
            // parport_claim_or_block would sleep until the holder releases.
            std::fprintf(stderr, "ppdev shim: a claim of a port another opener holds blocks until it is released\n");
            saveCounts();
            _exit(87);
        }
        claimant = &o;
        o.claimed = true;
        logLine("claim\n");
        writeControlRegister(o.savedControl < 0 ? kClaimControl : static_cast<std::uint8_t>(o.savedControl));
        frobControl(kIrqEnable, kIrqEnable);
        return 0;
    }

    void release(Open& o) {
        o.savedControl = control;
        o.claimed = false;
        claimant = nullptr;
        logLine("release\n");
    }

    // IEEE 1284 termination back to compatibility mode, as the kernel runs it at close: EPP
    // data mode has its own; any other mode (EPP address mode included, whose value is not
    // the EPP mode's) gets the general one, whose handshake nobody answers.
    void terminateMode(Open& o) {
        if (o.mode == IEEE1284_MODE_EPP) {
            frobControl(0x04, 0x00);  // nInit low (event 68), for 50 us
            frobControl(0x0C, 0x0C);  // nInit high, nSelectIn active (event 69)
        } else {
            frobControl(0x0A, 0x08);  // nSelectIn active, nAutoFd released (event 22)
            frobControl(0x02, 0x02);  // nAutoFd active after the wait for the peripheral
            frobControl(0x02, 0x00);
        }
        o.mode = IEEE1284_MODE_COMPAT;
    }

    int ioctlDevice(Open& o, unsigned long request, void* arg) {
        ++n.ioctl;
        switch (request) {
            case PPEXCL:
                ++n.excl;
                if (o.registered) return o.exclusive ? 0 : refuse(EINVAL);  // too late once registered
                o.exclusive = true;
                return 0;
            case PPCLAIM:
                ++n.claim;
                if (o.claimed) return refuse(EINVAL);
                if (claimErrno != 0) return refuse(claimErrno);
                return claim(o);
            case PPRELEASE:
                ++n.release;
                if (!o.claimed) return refuse(EINVAL);
                release(o);
                saveCounts();
                return 0;
            case PPSETMODE:
                ++n.setmode;
                o.mode = *static_cast<int*>(arg);
                logMode("mode", o.mode);
                return 0;
            case PPGETMODE:
                *static_cast<int*>(arg) = o.mode;
                return 0;
            case PPSETFLAGS:
                ++n.setflags;
                o.flags = *static_cast<int*>(arg) & PP_FLAGMASK;
                return 0;
            case PPGETFLAGS:
                *static_cast<int*>(arg) = o.flags;
                return 0;
            case PPSETTIME:
                ++n.settime;
                return 0;
            default: break;
        }
        if (!o.claimed) return refuse(EINVAL);  // "claim the port first"
        switch (request) {
            case PPRDATA:
                ++n.rdata;
                *static_cast<std::uint8_t*>(arg) = model->readRegister(vorn::kPortData);
                return 0;
            case PPWDATA:
                ++n.wdata;
                model->writeRegister(vorn::kPortData, *static_cast<std::uint8_t*>(arg));
                return 0;
            case PPRSTATUS:
                ++n.rstatus;
                *static_cast<std::uint8_t*>(arg) = model->readRegister(vorn::kPortStatus);
                return 0;
            case PPRCONTROL:
                ++n.rcontrol;
                *static_cast<std::uint8_t*>(arg) = static_cast<std::uint8_t>(control & 0x0F);
                return 0;
            case PPWCONTROL: {
                ++n.wcontrol;
                std::uint8_t v = *static_cast<std::uint8_t*>(arg);
                // The PC driver turns the lines around for a set bit 5 but never back.
                if ((v & kReverse) != 0) {
                    ++n.wcontrolBit5;
                    frobControl(kReverse, kReverse);
                }
                frobControl(0x0F, static_cast<std::uint8_t>(v & 0x0F));
                return 0;
            }
            case PPNEGOT:
                // The negotiation itself is the board's to answer; the mode is taken as asked.
                o.mode = *static_cast<int*>(arg);
                logMode("negot", o.mode);
                return 0;
            case PPDATADIR:
                ++n.datadir;
                frobControl(kReverse, *static_cast<int*>(arg) != 0 ? kReverse : 0);
                return 0;
            default:
                ++n.other;
                return refuse(EINVAL);
        }
    }

    std::uint32_t eppOffset(const Open& o) const {
        return (o.mode & IEEE1284_ADDR) != 0 ? vorn::kPortEppAddress : vorn::kPortEppData;
    }
    static bool eppMode(const Open& o) { return (o.mode & ~IEEE1284_ADDR) == IEEE1284_MODE_EPP; }
    // parport_pc's hardware EPP functions honour the fast flags for calls of two bytes or more.
    static bool fastPath(const Open& o, int flag, std::size_t count) { return (o.flags & flag) != 0 && count > 1; }

    // parport_wait_peripheral on the wait line (status bit 7): true when it got the level.
    bool waitPeripheral(bool high) {
        for (int k = 0; k < kSoftwareEppPolls; ++k) {
            ++n.statusChecks;
            bool level = (model->readRegister(vorn::kPortStatus) & 0x80) != 0;
            if (level == high) return true;
        }
        return false;
    }

    // The IEEE 1284 software EPP of parport (ieee1284_ops.c) on a port without it: address
    // cycles strobe nSelectIn, data cycles nAutoFd; writes keep nStrobe (the write line)
    // active. Returns the bytes moved.
    std::size_t softwareEpp(bool address, bool write, std::uint8_t* data, std::size_t count) {
        std::uint8_t strobe = address ? kSelectIn : kAutoFd;
        frobControl(kStrobe | kAutoFd | kSelectIn | kInit, write ? (kStrobe | kInit) : kInit);
        frobControl(kReverse, write ? 0 : kReverse);
        std::size_t done = 0;
        for (; done < count; ++done) {
            if (write) model->writeRegister(vorn::kPortData, data[done]);
            frobControl(strobe, strobe);
            if (!waitPeripheral(false)) break;  // the board answers: wait line low
            if (!write) data[done] = model->readRegister(vorn::kPortData);
            frobControl(strobe, 0);
            if (!waitPeripheral(true)) break;
        }
        if (write) {
            frobControl(kStrobe, 0);
        } else {
            frobControl(kReverse, 0);
        }
        return done;
    }

    ssize_t readDevice(Open& o, void* buf, std::size_t count) {
        ++n.read;
        if (!o.claimed) return refuse(EINVAL);
        if (!eppMode(o)) return refuse(ENOSYS);
        if (count == 0) return 0;
        std::size_t want = count < kDriverBuffer ? count : kDriverBuffer;
        auto* out = static_cast<std::uint8_t*>(buf);
        std::uint32_t offset = eppOffset(o);
        model->takeEppTimeout();
        {
            std::size_t got = 0;
            if (model->options().noEpp) {
                ++n.slowReads;
                got = softwareEpp(offset == vorn::kPortEppAddress, false, out, want);
            } else if (fastPath(o, PP_FASTREAD, want)) {
                // All cycles, one status read; on a timeout the bytes are not handed out.
                ++n.fastReads;
                std::uint8_t kernelBuffer[kDriverBuffer];
                for (std::size_t k = 0; k < want; ++k) kernelBuffer[k] = model->readRegister(offset);
                ++n.statusChecks;
                if (model->takeEppTimeout()) {
                    ++n.eioCalls;
                    errno = EIO;
                    return -1;
                }
                std::memcpy(out, kernelBuffer, want);
                got = want;
            } else {
                ++n.slowReads;
                while (got < want) {
                    std::uint8_t v = model->readRegister(offset);
                    ++n.statusChecks;
                    if (model->takeEppTimeout()) break;
                    out[got++] = v;
                }
            }
            n.eppBytesRead += got;
            if (got > 0) return static_cast<ssize_t>(got);
            if (o.nonBlocking) {
                errno = EAGAIN;
                return -1;
            }
        }
        // The driver would retry for ever; end the process the way a hang would be noticed.
        std::fprintf(stderr, "ppdev shim: a blocking EPP read of a board that does not answer never returns\n");
        saveCounts();
        _exit(86);
    }

    // ppdev's write loop: buffer after buffer; a call that moves nothing ends it (0 or the
    // error when nothing was written before), a non-blocking descriptor stops after one.
    ssize_t writeDevice(Open& o, const void* buf, std::size_t count) {
        ++n.write;
        if (!o.claimed) return refuse(EINVAL);
        if (!eppMode(o)) return refuse(ENOSYS);
        if ((o.flags & PP_FASTWRITE) == 0) ++n.slowWrites;
        const auto* in = static_cast<const std::uint8_t*>(buf);
        std::uint32_t offset = eppOffset(o);
        std::size_t written = 0;
        model->takeEppTimeout();
        while (written < count) {
            std::size_t chunk = count - written < kDriverBuffer ? count - written : kDriverBuffer;
            ssize_t wrote = 0;
            if (model->options().noEpp) {
                std::uint8_t kernelBuffer[kDriverBuffer];
                std::memcpy(kernelBuffer, in + written, chunk);
                wrote = static_cast<ssize_t>(softwareEpp(offset == vorn::kPortEppAddress, true, kernelBuffer, chunk));
            } else if (fastPath(o, PP_FASTWRITE, chunk)) {
                for (std::size_t k = 0; k < chunk; ++k) model->writeRegister(offset, in[written + k]);
                ++n.statusChecks;
                if (model->takeEppTimeout()) {
                    ++n.eioCalls;
                    wrote = -EIO;
                } else {
                    wrote = static_cast<ssize_t>(chunk);
                }
            } else {
                std::size_t sent = 0;
                while (sent < chunk) {
                    model->writeRegister(offset, in[written + sent]);
                    ++n.statusChecks;
                    if (model->takeEppTimeout()) break;
                    ++sent;
                }
                wrote = static_cast<ssize_t>(sent);
            }
            if (wrote <= 0) {
                if (written == 0) {
                    if (wrote == 0) return 0;
                    errno = static_cast<int>(-wrote);
                    return -1;
                }
                break;
            }
            written += static_cast<std::size_t>(wrote);
            n.eppBytesWritten += static_cast<std::uint64_t>(wrote);
            if (o.nonBlocking) break;
        }
        return static_cast<ssize_t>(written);
    }

    int closeDevice(Open& o) {
        ++n.close;
        if (o.registered && o.mode != IEEE1284_MODE_COMPAT) {
            // "negotiated back to compatibility mode because user-space forgot"
            if (!o.claimed && claimant == nullptr) {
                claimant = &o;
                o.claimed = true;
                writeControlRegister(static_cast<std::uint8_t>(o.savedControl < 0 ? kClaimControl : o.savedControl));
            }
            if (o.claimed) terminateMode(o);
        }
        if (o.claimed) release(o);
        if (o.registered) {
            --registeredCount;
            if (o.exclusive) exclusiveHolder = false;
            unregisterElsewhere(o);
        }
        logLine("close\n");
        static auto realClose = next<CloseFn>("close");
        int r = realClose(o.fd);
        o = Open{};
        saveCounts();
        return r;
    }
};

void saveCountsAtExit();

// Never destroyed: the program's own static destructors (a port given back at exit) may
// still call into the "kernel" after exit has begun, as they may with the real one.
Shim& shim() {
    static Shim* s = [] {
        auto* made = new Shim;
        std::atexit(saveCountsAtExit);
        return made;
    }();
    return *s;
}

void saveCountsAtExit() { shim().saveCounts(); }

bool isDevice(const char* path) {
    const Shim& s = shim();
    return path != nullptr && !s.device.empty() && s.device == path;
}

int openCommon(const char* name, const char* path, int flags, va_list ap) {
    if (isDevice(path)) return shim().openDevice(flags);
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) mode = static_cast<mode_t>(va_arg(ap, int));
    static auto realOpen = next<OpenFn>("open");
    static auto realOpen64 = next<OpenFn>("open64");
    return (std::strcmp(name, "open64") == 0 ? realOpen64 : realOpen)(path, flags, mode);
}

}  // namespace

SHIM_EXPORT int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = openCommon("open", path, flags, ap);
    va_end(ap);
    return r;
}

SHIM_EXPORT int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = openCommon("open64", path, flags, ap);
    va_end(ap);
    return r;
}

SHIM_EXPORT int __open_2(const char* path, int flags) {
    if (isDevice(path)) return shim().openDevice(flags);
    static auto real = next<OpenFn>("open");
    return real(path, flags);
}

SHIM_EXPORT int __open64_2(const char* path, int flags) { return __open_2(path, flags); }

SHIM_EXPORT int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (Open* o = shim().find(fd)) return shim().ioctlDevice(*o, request, arg);
    static auto real = next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

SHIM_EXPORT ssize_t read(int fd, void* buf, size_t count) {
    if (Open* o = shim().find(fd)) return shim().readDevice(*o, buf, count);
    static auto real = next<ReadFn>("read");
    return real(fd, buf, count);
}

SHIM_EXPORT ssize_t __read_chk(int fd, void* buf, size_t count, size_t) { return read(fd, buf, count); }

SHIM_EXPORT ssize_t write(int fd, const void* buf, size_t count) {
    if (Open* o = shim().find(fd)) return shim().writeDevice(*o, buf, count);
    static auto real = next<WriteFn>("write");
    return real(fd, buf, count);
}

SHIM_EXPORT int close(int fd) {
    if (Open* o = shim().find(fd)) return shim().closeDevice(*o);
    static auto real = next<CloseFn>("close");
    return real(fd);
}

namespace {
int fcntlCommon(const char* name, int fd, int cmd, va_list ap) {
    long arg = va_arg(ap, long);
    Shim& s = shim();
    if (Open* o = s.find(fd)) {
        ++s.n.fcntl;
        if (cmd == F_GETFL) return O_RDWR | (o->nonBlocking ? O_NONBLOCK : 0);
        if (cmd == F_SETFL) {
            o->nonBlocking = (arg & O_NONBLOCK) != 0;
            return 0;
        }
    }
    static auto real = next<FcntlFn>("fcntl");
    static auto real64 = next<FcntlFn>("fcntl64");
    FcntlFn f = (std::strcmp(name, "fcntl64") == 0 && real64 != nullptr) ? real64 : real;
    return f(fd, cmd, arg);
}
}  // namespace

SHIM_EXPORT int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    int r = fcntlCommon("fcntl", fd, cmd, ap);
    va_end(ap);
    return r;
}

SHIM_EXPORT int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    int r = fcntlCommon("fcntl64", fd, cmd, ap);
    va_end(ap);
    return r;
}
