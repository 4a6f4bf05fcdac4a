// A stand-in for the kernel's ppdev driver, preloaded into a process (LD_PRELOAD) so that the
// real ppdev backend runs against the board model with no parallel port. It takes over
// open/ioctl/read/write/fcntl/close for one fake device path and answers them as the driver
// does (claim rules, the 1 KB buffer of a read, EPP mode and address flag, the fast-write
// flag, the direction bit that a control write cannot clear, the endless retry of a blocking
// EPP read that gets nothing), and counts every call into the "kernel".
//
// Environment:
//   VORN_SHIM_DEVICE       the fake device path (required; other paths go to the system)
//   VORN_SHIM_MODEL        model setting, default model:xsv300
//   VORN_SHIM_COUNTS       file that receives the counts, one "name value" a line, at each
//                          release, close and at exit
//   VORN_SHIM_OPEN_ERRNO   open fails with this errno (e.g. 13 for EACCES)
//   VORN_SHIM_CLAIM_ERRNO  PPCLAIM fails with this errno (e.g. 16 for EBUSY)
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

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
    std::uint64_t eppBytesRead = 0, eppBytesWritten = 0, slowWrites = 0;
};

struct Shim {
    std::string device;
    std::string countsPath;
    std::string spec = "model:xsv300";
    int openErrno = 0;
    int claimErrno = 0;

    int fd = -1;
    bool nonBlocking = false;
    bool exclusive = false;
    bool claimed = false;
    int mode = IEEE1284_MODE_COMPAT;
    int flags = 0;
    bool reverse = false;
    std::uint8_t controlLow = 0x04;
    std::shared_ptr<vorn::BoardModel> model;
    Counts n;

    Shim() {
        if (const char* v = std::getenv("VORN_SHIM_DEVICE")) device = v;
        if (const char* v = std::getenv("VORN_SHIM_COUNTS")) countsPath = v;
        if (const char* v = std::getenv("VORN_SHIM_MODEL"); v != nullptr && *v != '\0') spec = v;
        if (const char* v = std::getenv("VORN_SHIM_OPEN_ERRNO")) openErrno = std::atoi(v);
        if (const char* v = std::getenv("VORN_SHIM_CLAIM_ERRNO")) claimErrno = std::atoi(v);
    }
    ~Shim() { saveCounts(); }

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
            "slow_writes %llu\nmodel_single %llu\nmodel_block_calls %llu\n",
            ull(n.open), ull(n.close), ull(n.ioctl), ull(n.read), ull(n.write), ull(n.fcntl),
            ull(n.ioctl + n.read + n.write + n.fcntl), ull(n.claim), ull(n.release), ull(n.excl), ull(n.setmode),
            ull(n.setflags), ull(n.settime), ull(n.datadir), ull(n.rdata), ull(n.wdata), ull(n.rstatus),
            ull(n.rcontrol), ull(n.wcontrol), ull(n.other), ull(n.wcontrolBit5), ull(n.refused),
            ull(n.eppBytesRead), ull(n.eppBytesWritten), ull(n.slowWrites), ull(mc ? mc->singleAccesses() : 0),
            ull(mc ? mc->blockCalls() : 0));
        if (len <= 0) return;
        static auto realOpen = next<OpenFn>("open");
        static auto realWrite = next<WriteFn>("write");
        static auto realClose = next<CloseFn>("close");
        int out = realOpen(countsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) return;
        (void)!realWrite(out, text, static_cast<std::size_t>(len) < sizeof text ? static_cast<std::size_t>(len) : sizeof text - 1);
        realClose(out);
    }
    static unsigned long long ull(std::uint64_t v) { return static_cast<unsigned long long>(v); }

    bool ours(int f) const { return f >= 0 && f == fd; }

    int openDevice(int openFlags) {
        ++n.open;
        if (openErrno != 0) {
            errno = openErrno;
            return -1;
        }
        if (fd >= 0) {
            errno = EBUSY;  // one opener at a time is all the tests need
            return -1;
        }
        std::string error;
        if (!model) model = vorn::openSharedModel(spec, error);
        if (!model) {
            std::fprintf(stderr, "ppdev shim: %s\n", error.c_str());
            errno = ENXIO;
            return -1;
        }
        static auto realOpen = next<OpenFn>("open");
        fd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return -1;
        nonBlocking = (openFlags & O_NONBLOCK) != 0;
        exclusive = claimed = reverse = false;
        mode = IEEE1284_MODE_COMPAT;
        flags = 0;
        controlLow = static_cast<std::uint8_t>(model->readRegister(vorn::kPortControl) & 0x0F);
        return fd;
    }

    int refuse(int e) {
        ++n.refused;
        errno = e;
        return -1;
    }

    void writeControlLines() {
        model->writeRegister(vorn::kPortControl, static_cast<std::uint8_t>(controlLow | (reverse ? 0x20 : 0)));
    }

    int ioctlDevice(unsigned long request, void* arg) {
        ++n.ioctl;
        switch (request) {
            case PPEXCL:
                ++n.excl;
                if (claimed) return refuse(EINVAL);  // too late once the port is claimed
                exclusive = true;
                return 0;
            case PPCLAIM:
                ++n.claim;
                if (claimed) return refuse(EINVAL);
                if (claimErrno != 0) return refuse(claimErrno);
                claimed = true;
                return 0;
            case PPRELEASE:
                ++n.release;
                if (!claimed) return refuse(EINVAL);
                claimed = false;
                saveCounts();
                return 0;
            case PPSETMODE:
                ++n.setmode;
                mode = *static_cast<int*>(arg);
                return 0;
            case PPGETMODE:
                *static_cast<int*>(arg) = mode;
                return 0;
            case PPSETFLAGS:
                ++n.setflags;
                flags = *static_cast<int*>(arg) & PP_FLAGMASK;
                return 0;
            case PPGETFLAGS:
                *static_cast<int*>(arg) = flags;
                return 0;
            case PPSETTIME:
                ++n.settime;
                return 0;
            default: break;
        }
        if (!claimed) return refuse(EINVAL);  // "claim the port first"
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
                *static_cast<std::uint8_t*>(arg) = static_cast<std::uint8_t>(model->readRegister(vorn::kPortControl) & 0x0F);
                return 0;
            case PPWCONTROL: {
                ++n.wcontrol;
                std::uint8_t v = *static_cast<std::uint8_t*>(arg);
                // The PC driver turns the lines around for a set bit 5 but never back.
                if ((v & 0x20) != 0) {
                    ++n.wcontrolBit5;
                    reverse = true;
                }
                controlLow = static_cast<std::uint8_t>(v & 0x0F);
                writeControlLines();
                return 0;
            }
            case PPDATADIR:
                ++n.datadir;
                reverse = *static_cast<int*>(arg) != 0;
                writeControlLines();
                return 0;
            default:
                ++n.other;
                return refuse(EINVAL);
        }
    }

    std::uint32_t eppOffset() const {
        return (mode & IEEE1284_ADDR) != 0 ? vorn::kPortEppAddress : vorn::kPortEppData;
    }
    bool eppMode() const { return (mode & ~IEEE1284_ADDR) == IEEE1284_MODE_EPP; }

    ssize_t readDevice(void* buf, std::size_t count) {
        ++n.read;
        if (!claimed) return refuse(EINVAL);
        if (!eppMode()) return refuse(ENOSYS);
        if (count == 0) return 0;
        std::size_t want = count < kDriverBuffer ? count : kDriverBuffer;
        auto* out = static_cast<std::uint8_t*>(buf);
        std::size_t got = 0;
        std::uint32_t offset = eppOffset();
        model->takeEppTimeout();
        while (got < want) {
            std::uint8_t v = model->readRegister(offset);
            if (model->takeEppTimeout()) break;
            out[got++] = v;
        }
        n.eppBytesRead += got;
        if (got > 0) return static_cast<ssize_t>(got);
        if (nonBlocking) {
            errno = EAGAIN;
            return -1;
        }
        // The driver would retry for ever; end the process the way a hang would be noticed.
        std::fprintf(stderr, "ppdev shim: a blocking EPP read of a board that does not answer never returns\n");
        saveCounts();
        _exit(86);
    }

    ssize_t writeDevice(const void* buf, std::size_t count) {
        ++n.write;
        if (!claimed) return refuse(EINVAL);
        if (!eppMode()) return refuse(ENOSYS);
        bool fast = (flags & PP_FASTWRITE) != 0;
        if (!fast) ++n.slowWrites;
        const auto* in = static_cast<const std::uint8_t*>(buf);
        std::uint32_t offset = eppOffset();
        std::size_t sent = 0;
        // Blocking: the driver goes on buffer after buffer; non-blocking: one buffer.
        std::size_t limit = nonBlocking && count > kDriverBuffer ? kDriverBuffer : count;
        model->takeEppTimeout();
        bool timedOut = false;
        while (sent < limit) {
            model->writeRegister(offset, in[sent]);
            if (model->takeEppTimeout()) {
                timedOut = true;
                break;
            }
            ++sent;
        }
        n.eppBytesWritten += sent;
        if (timedOut && fast) {
            errno = EIO;  // the fast path only checks at the end of its burst
            return -1;
        }
        return static_cast<ssize_t>(sent);
    }

    int closeDevice() {
        ++n.close;
        claimed = false;
        static auto realClose = next<CloseFn>("close");
        int r = realClose(fd);
        fd = -1;
        saveCounts();
        return r;
    }
};

Shim& shim() {
    static Shim s;
    return s;
}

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
    if (shim().ours(fd)) return shim().ioctlDevice(request, arg);
    static auto real = next<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

SHIM_EXPORT ssize_t read(int fd, void* buf, size_t count) {
    if (shim().ours(fd)) return shim().readDevice(buf, count);
    static auto real = next<ReadFn>("read");
    return real(fd, buf, count);
}

SHIM_EXPORT ssize_t __read_chk(int fd, void* buf, size_t count, size_t) { return read(fd, buf, count); }

SHIM_EXPORT ssize_t write(int fd, const void* buf, size_t count) {
    if (shim().ours(fd)) return shim().writeDevice(buf, count);
    static auto real = next<WriteFn>("write");
    return real(fd, buf, count);
}

SHIM_EXPORT int close(int fd) {
    if (shim().ours(fd)) return shim().closeDevice();
    static auto real = next<CloseFn>("close");
    return real(fd);
}

namespace {
int fcntlCommon(const char* name, int fd, int cmd, va_list ap) {
    long arg = va_arg(ap, long);
    Shim& s = shim();
    if (s.ours(fd)) {
        ++s.n.fcntl;
        if (cmd == F_GETFL) return O_RDWR | (s.nonBlocking ? O_NONBLOCK : 0);
        if (cmd == F_SETFL) {
            s.nonBlocking = (arg & O_NONBLOCK) != 0;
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
