// A stand-in for the port I/O library, for the tests of the Windows build under Wine: it
// exports the functions vorn looks up by name and answers them from the board model, so a
// whole program run goes through the real port path (LoadLibrary, GetProcAddress, the calls)
// with a board behind it. Built twice: as DlPortIO.dll with the six DlPortIO functions
// (__stdcall, so the 32-bit build exports only the decorated names Name@N), and with
// VORN_PORT_DLL_INP32 as vorn_inp32.dll with only the Inp32/Out32 pair.
//   VORN_PORT_DLL_MODEL  the model setting, as after --port (default model:xsv300)
//   VORN_PORT_DLL_BASE   the port base in hexadecimal (default 378)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/model/ModelOptions.h"
#include "board/model/ModelPort.h"

namespace {

vorn::ModelPort& board() {
    static std::unique_ptr<vorn::ModelPort> port = [] {
        const char* spec = std::getenv("VORN_PORT_DLL_MODEL");
        const char* base = std::getenv("VORN_PORT_DLL_BASE");
        vorn::ModelOptions options;
        std::string error;
        if (!vorn::parseModelSpec(spec != nullptr && *spec != '\0' ? spec : "model:xsv300", options, error)) {
            // A wrong setting is a broken test, not a board fault: say so where the runner looks.
            std::fprintf(stderr, "port_dll: %s\n", error.c_str());
            std::exit(3);
        }
        std::uint32_t at = base != nullptr ? static_cast<std::uint32_t>(std::strtoul(base, nullptr, 16)) : 0x378u;
        return std::make_unique<vorn::ModelPort>(vorn::buildBoardModel(options), at);
    }();
    return *port;
}

}  // namespace

extern "C" {

#ifdef VORN_PORT_DLL_INP32
__declspec(dllexport) short WINAPI Inp32(short port) {
    return board().read8(static_cast<std::uint16_t>(port));
}
__declspec(dllexport) void WINAPI Out32(short port, short value) {
    board().write8(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
}
#else
__declspec(dllexport) UCHAR WINAPI DlPortReadPortUchar(ULONG port) { return board().read8(port); }
__declspec(dllexport) void WINAPI DlPortWritePortUchar(ULONG port, UCHAR value) { board().write8(port, value); }
__declspec(dllexport) void WINAPI DlPortReadPortBufferUchar(ULONG port, PUCHAR buffer, ULONG count) {
    board().readBlock8(port, buffer, count);
}
__declspec(dllexport) void WINAPI DlPortWritePortBufferUchar(ULONG port, PUCHAR buffer, ULONG count) {
    board().writeBlock8(port, buffer, count);
}
// Words are the four bytes in memory order, least significant first: as the wire sees them.
__declspec(dllexport) void WINAPI DlPortReadPortBufferUlong(ULONG port, PULONG buffer, ULONG count) {
    board().readBlock32(port, reinterpret_cast<std::uint8_t*>(buffer), count);
}
__declspec(dllexport) void WINAPI DlPortWritePortBufferUlong(ULONG port, PULONG buffer, ULONG count) {
    board().writeBlock32(port, reinterpret_cast<const std::uint8_t*>(buffer), count);
}
#endif
}
