// The LPT ports in the system's device list (SetupAPI, the Ports class) with the I/O ranges
// the system gave them, and which port library vorn would find. The ECP range of a port is
// not taken from here for a run: --ecr-base gives it.
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/ports/PortAccess.h"
#include "board/ports/PortList.h"
#include "board/ports/windows/PortLibrary.h"
#include "platform/Platform.h"
#include "platform/windows/WideText.h"

namespace vorn::ports {
namespace {

// The Ports device class (COM and LPT), {4D36E978-E325-11CE-BFC1-08002BE10318}.
constexpr GUID kPortsClass = {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// Both ends are inclusive, and ioRanges stores a pair only when first <= last <= 0xFFFF.
struct Range {
    std::uint32_t first;
    std::uint32_t last;
};

// Walks the I/O descriptors of the device's allocated configuration, or of its boot configuration
// when there is no allocated one. The result keeps the system's order and is empty when neither
// exists.
std::vector<Range> ioRanges(DEVINST device) {
    std::vector<Range> ranges;
    LOG_CONF conf = 0;
    if (CM_Get_First_Log_Conf(&conf, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
        CM_Get_First_Log_Conf(&conf, device, BOOT_LOG_CONF) != CR_SUCCESS)
        return ranges;
    RES_DES descriptor = 0;
    CONFIGRET r = CM_Get_Next_Res_Des(&descriptor, conf, ResType_IO, nullptr, 0);
    // The limit counts the ranges kept, not the descriptors visited.
    while (r == CR_SUCCESS && ranges.size() < 8) {
        ULONG size = 0;
        // The lower bound guarantees a whole IO_DES for the memcpy below; the upper one caps the
        // allocation.
        if (CM_Get_Res_Des_Data_Size(&size, descriptor, 0) == CR_SUCCESS && size >= sizeof(IO_DES) && size < 4096) {
            std::vector<unsigned char> data(size);
            if (CM_Get_Res_Des_Data(descriptor, data.data(), size, 0) == CR_SUCCESS) {
                IO_DES header;
                std::memcpy(&header, data.data(), sizeof header);
                // The system's fields are 64 bits wide, so they are checked before the casts
                // narrow them. A range such as 378-37F passes; one reaching above 0xFFFF is
                // dropped.
                if (header.IOD_Alloc_Base <= 0xFFFF && header.IOD_Alloc_End <= 0xFFFF &&
                    header.IOD_Alloc_Base <= header.IOD_Alloc_End)
                    ranges.push_back({static_cast<std::uint32_t>(header.IOD_Alloc_Base),
                                      static_cast<std::uint32_t>(header.IOD_Alloc_End)});
            }
        }
        // The search continues from the current descriptor, so its handle is freed only after the
        // next one has been fetched.
        RES_DES next = 0;
        r = CM_Get_Next_Res_Des(&next, descriptor, ResType_IO, nullptr, 0);
        CM_Free_Res_Des_Handle(descriptor);
        descriptor = next;
    }
    CM_Free_Log_Conf_Handle(conf);
    return ranges;
}

// Upper case with no prefix or padding: 0x378 becomes "378".
std::string hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

}  // namespace

std::uint32_t systemEcpBase(std::uint32_t) { return kNoEcpBase; }

// True only when a usable library and an LPT port with an I/O range were both found. Text receives
// the port lines first, then the library report, then the advice or the reason there is none.
bool listPorts(std::string& text) {
    std::string libraries;
    const std::string library = portLibraryReport(libraries);
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    std::string advice;
    unsigned lpt = 0;
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA info{};
        // SetupDiEnumDeviceInfo fails unless cbSize is set beforehand.
        info.cbSize = sizeof info;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info) && i < 64; ++i) {
            // The zero fill and the one character held back from the size passed below keep the
            // name terminated.
            wchar_t name[256] = {};
            if (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_FRIENDLYNAME, nullptr,
                                                   reinterpret_cast<BYTE*>(name), sizeof name - sizeof(wchar_t),
                                                   nullptr))
                continue;
            const std::string friendly = platform::utf8OfWide(name);
            // COM ports share this device class and are passed over here, though they still count
            // towards the 64 devices examined.
            if (friendly.find("(LPT") == std::string::npos) continue;
            ++lpt;
            const std::vector<Range> ranges = ioRanges(info.DevInst);
            std::string line = friendly + ":";
            if (ranges.empty()) {
                line += " brak zakresu wejscia/wyjscia";
            } else {
                line += ranges.size() == 1 ? " zakres" : " zakresy";
                for (std::size_t k = 0; k < ranges.size(); ++k)
                    line += (k == 0 ? " " : ", ") + hex(ranges[k].first) + "-" + hex(ranges[k].last);
                // Only the first port with a range shapes the advice. With ranges 378-37F and
                // 778-77F it reads --io-base 378 --ecr-base 778.
                if (advice.empty() && !library.empty()) {
                    advice = "Uzyj: vorn --port dll:" + library + " --io-base " + hex(ranges[0].first);
                    if (ranges.size() > 1) advice += " --ecr-base " + hex(ranges[1].first);
                    advice += " SKRYPT\n";
                }
            }
            text += platform::nameAsText(line.c_str()) + "\n";
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    text += libraries;
    // A device list that could not be opened also leaves lpt at 0 and ends here.
    if (lpt == 0) {
        text += "Brak portow LPT na liscie urzadzen systemu (Menedzer urzadzen, Porty (COM i LPT)); bez plyty: "
                "--port model:xsv300\n";
        return false;
    }
    // Advice is never built without a library, so the library is tested first to pick the reason
    // shown.
    if (library.empty() || advice.empty()) {
        text += "Zaden port nie jest do uzycia: " +
                std::string(library.empty() ? "brak biblioteki portu" : "zaden port LPT nie ma zakresu wejscia/wyjscia") +
                "; bez plyty: --port model:xsv300\n";
        return false;
    }
    text += advice;
    return true;
}

}  // namespace vorn::ports
