// What the kernel's parport driver found about the ports, from /proc/sys/dev/parport/parportN:
// base-addr ("BASE\tBASE_HI", decimal; the second is the ECP range), modes (the kernel's
// words, e.g. PCSPP,TRISTATE,EPP,ECP) and devices/ (the drivers registered on the port); and
// whether each /dev/parportN can be claimed as vorn claims it.
#include <dirent.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/PortSignals.h"
#include "board/ports/PortAccess.h"
#include "board/ports/PortList.h"
#include "common/SystemError.h"

namespace vorn::ports {
namespace {

// Tests point this at a tree of their own (proc/ and dev/ below it).
std::string sysRoot() {
    const char* root = std::getenv("VORN_TEST_SYSROOT");
    return root != nullptr ? root : "";
}
std::string procRoot() { return sysRoot() + "/proc/sys/dev/parport"; }

std::string firstLine(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return {};
    char line[256];
    std::string text = std::fgets(line, sizeof line, f) != nullptr ? line : "";
    std::fclose(f);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

bool readBases(const std::string& dir, unsigned long& base, unsigned long& high) {
    std::FILE* f = std::fopen((dir + "/base-addr").c_str(), "r");
    if (f == nullptr) return false;
    high = 0;
    const int n = std::fscanf(f, "%lu %lu", &base, &high);
    std::fclose(f);
    if (n < 2) high = 0;
    return n >= 1;
}

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

bool hasWord(const std::string& list, const char* word) {
    std::size_t from = 0;
    while (from <= list.size()) {
        std::size_t comma = list.find(',', from);
        if (list.compare(from, comma == std::string::npos ? std::string::npos : comma - from, word) == 0) return true;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return false;
}

std::string hex(unsigned long v) {
    char text[16];
    std::snprintf(text, sizeof text, "%lX", v);
    return text;
}

// The drivers registered on the port besides the one active now, as the kernel names them.
std::string holders(const std::string& dir) {
    std::vector<std::string> names = namesIn(dir + "/devices");
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) {
        if (n == "active") continue;
        if (!text.empty()) text += ", ";
        text += n;
    }
    const std::string active = firstLine(dir + "/devices/active");
    if (!active.empty() && active != "none") text += (text.empty() ? "" : "; ") + std::string("aktywny: ") + active;
    return text;
}

// Claims the device as vorn does (exclusively) and gives it back at once; the refusal's
// words otherwise.
bool claimable(const std::string& device, std::string& refusal) {
    int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        refusal = "nie mozna otworzyc: " + systemErrorText(e);
        if (e == EACCES || e == EPERM) refusal += " (dolacz do grupy lp: sudo usermod -aG lp $USER)";
        return false;
    }
    bool ok = ioctl(fd, PPEXCL) == 0 && ioctl(fd, PPCLAIM) == 0;
    if (!ok) {
        const int e = errno;
        refusal = e == ENXIO || e == EBUSY ? "zajety" : "nie mozna zajac: " + systemErrorText(e);
    } else {
        // The claim left the driver's control value, the EPP address strobe active: the idle
        // value before the port goes back, as at the start of a run.
        std::uint8_t control = kControlIdle;
        (void)ioctl(fd, PPWCONTROL, &control);
        (void)ioctl(fd, PPRELEASE);
    }
    ::close(fd);
    return ok;
}

struct Device {
    unsigned number;
    std::string name;
};

}  // namespace

std::uint32_t systemEcpBase(std::uint32_t base) {
    const std::string root = procRoot();
    for (const std::string& name : namesIn(root)) {
        if (name.rfind("parport", 0) != 0) continue;
        unsigned long b = 0, high = 0;
        if (!readBases(root + "/" + name, b, high) || b != base) continue;
        if (high != 0 && high <= 0xFFFFul - (kEcpSpan - 1)) return static_cast<std::uint32_t>(high);
        return kNoEcpBase;
    }
    return kNoEcpBase;
}

bool listPorts(std::string& text) {
    const std::string devDir = sysRoot() + "/dev";
    std::vector<Device> devices;
    for (const std::string& name : namesIn(devDir)) {
        if (name.rfind("parport", 0) != 0 || name.size() == 7 || name.size() > 10) continue;
        if (name.find_first_not_of("0123456789", 7) != std::string::npos) continue;
        devices.push_back({static_cast<unsigned>(std::strtoul(name.c_str() + 7, nullptr, 10)), name});
    }
    std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) { return a.number < b.number; });
    if (devices.empty()) {
        text += "Brak portow rownoleglych (" + devDir + "/parport*): zaladuj moduly jadra: sudo modprobe parport_pc "
                "ppdev\n";
        return false;
    }
    std::string usable;
    std::string advice;
    for (const Device& d : devices) {
        const std::string device = "/dev/" + d.name;
        const std::string dir = procRoot() + "/parport" + std::to_string(d.number);
        unsigned long base = 0, high = 0;
        const bool known = readBases(dir, base, high);
        const std::string modes = firstLine(dir + "/modes");
        std::string line = device + ":";
        if (known) {
            line += " adres " + hex(base);
            if (high != 0) line += ", zakres ECP " + hex(high);
        } else {
            line += " adres nieznany";
        }
        line += ", tryby " + (modes.empty() ? std::string("?") : modes);
        line += hasWord(modes, "EPP") ? ", EPP jest" : ", bez EPP (tylko emulacja, eppmode 3)";
        std::string refusal;
        if (claimable(sysRoot() + device, refusal)) {
            line += ", wolny";
            if (usable.empty()) usable = device;
            if (advice.empty() && known) {
                advice = "  instrukcje procesora (eppmode bit 3, root): --io-base " + hex(base);
                if (high != 0) advice += " --ecr-base " + hex(high);
                advice += "\n";
            }
        } else {
            line += ", " + refusal;
            if (refusal == "zajety") {
                const std::string who = holders(dir);
                line += who.empty() ? "" : " (zarejestrowane: " + who + ")";
                line += "; zwolnij go, np. sudo rmmod lp";
            }
        }
        text += line + "\n";
    }
    if (usable.empty()) {
        text += "Zaden port nie jest do uzycia (powody wyzej); bez plyty: --port model:xsv300\n";
        return false;
    }
    text += "Uzyj: vorn --port " + usable + " SKRYPT\n" + advice;
    return true;
}

}  // namespace vorn::ports
