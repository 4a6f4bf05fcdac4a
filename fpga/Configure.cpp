// The config download: the PROGRAM pulse, the InitN wait, the length check against the
// board's device, the file sent in chunks with the read-back, Done and status checks after
// each chunk, the extra first byte and the two closing status reads.
#include <algorithm>
#include <cstdint>

#include "board/PortMode.h"
#include "board/PortSignals.h"
#include "report/Console.h"
#include "report/Progress.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn {
namespace {

constexpr std::uint8_t kStatusInitN = 0x01;
constexpr std::uint8_t kStatusDone = 0x02;
constexpr std::uint8_t kStatusXcv300 = 0x20;
constexpr std::uint8_t kStatusPairMask = 0xC0;
constexpr std::uint8_t kStatusPairAnswers = 0x80;  // bits 7-6 = 1 0: the CPLD answers

// A first status read and this many more before InitN is given up.
constexpr std::int32_t kInitNPolls = 10000;
// Read-back mismatches and an early Done within the file's last bytes are accepted.
constexpr std::int32_t kTailBytes = 20;

struct Device {
    std::int32_t length;
    const char* lengthMessage;
};

constexpr Device kXc2s300e{234456, "Niepoprawna dlugosc pliku konfigurujacego dla ukladu XC2S300E PQ208\n"};
constexpr Device kXcv300{218976, "Niepoprawna dlugosc pliku konfigurujacego dla ukladu XCV300 PQ240\n"};
constexpr Device kXcv800{589452, "Niepoprawna dlugosc pliku konfigurujacego dla ukladu XCV800 HQ240\n"};

const Device& deviceOf(std::int32_t portMode, std::uint8_t status) {
    if (isXsbMode(portMode)) return kXc2s300e;
    return (status & kStatusXcv300) != 0 ? kXcv300 : kXcv800;
}

bool answers(std::uint8_t status) { return (status & kStatusPairMask) == kStatusPairAnswers; }

}  // namespace

void ScriptRunner::configureFpga(std::string& name, std::int32_t chunkSize) {
    out("\tconfig %s\n", name.c_str());
    if (simulating != 0) return;
    if (chunkSize < 1) chunkSize = kDefaultConfigChunk;

    prepareBitstream(name);
    std::int32_t length = 0;
    DataBuffer data = readDataFile(name.c_str(), length);

    setProgramPin(false);
    setProgramPin(true);

    for (std::int32_t budget = kInitNPolls; (readCpldStatus() & kStatusInitN) == 0;) {
        if (--budget < 0) reportFatal(FatalMessage, "InitN nie idzie w stan wysoki po sygnale Program\n");
    }

    const Device& device = deviceOf(portMode, readCpldStatus());
    if (length != device.length) reportFatal(FatalMessage, device.lengthMessage);

    // Hardware EPP writes do not say when the board refused a byte; the port raises its EPP
    // timeout flag instead. It is cleared here and looked at after each chunk; it names no
    // byte, so the chunk's first one is the position reported.
    const bool hardwareWrites = writesByHardwareEpp(portMode);
    if (hardwareWrites) clearEppTimeout();

    const std::int32_t tail = length - kTailBytes;
    std::int32_t sent = 0;
    Progress progress(("config " + name).c_str(), static_cast<std::uint64_t>(length));
    while (sent < length) {
        const std::int32_t n = std::min(chunkSize, length - sent);
        // The XSB cannot read the configuration port back.
        const ConfigChunkChecks checks{hardwareWrites, !isXsbMode(portMode), sent + n < tail};
        const ConfigChunkResult chunk = writeConfigChunk(data.get() + sent, n, checks);
        if (chunk.failed > 0) {
            diag::errorDetail("Blad. Zbyt dlugi czas pojedynczego transferu lub bledny transfer, przy konfiguracji %d bajtem\n",
                sent + chunk.failed);
            verCommand();
            reportFatal(FatalMessage, "Blad podczas wykonywania instrukcji config.");
        }
        sent += n;
        progress.update(static_cast<std::uint64_t>(sent));
        const std::uint8_t last = data[static_cast<std::size_t>(sent - 1)];

        if (chunk.mismatch) {
            diag::errorDetail("Blad podczas konfiguracji FPGA po przeslaniu %Xh (%d)d Bajtow\nWartosc przeslana %X, odczytana %X\n",
                static_cast<std::uint32_t>(sent), sent, static_cast<unsigned>(last), static_cast<unsigned>(chunk.back));
            // PROGRAM held low; the Done check after the extra byte gives the verdict.
            writeControlPort(kControlProgramLow);
            break;
        }

        const std::uint8_t status = chunk.status;
        if ((status & kStatusDone) != 0) {
            if (sent <= 1) {
                setProgramPin(false);
                reportFatal(FatalMessage,
                            "Done zawsze w stanie wysokim,\nsprawdz czy plyta zostala podlaczona do portu EPP\n"
                            "Uzyj instrukcji 'ver' w celu otrzymania wiecej informacji\n");
            }
            if (sent < tail) {
                setProgramPin(false);
                out("Done idzie w stan wysoki za szybko - po transferze %Xh bajtow\n", static_cast<std::uint32_t>(sent));
                reportFatal(FatalMessage, "Za duzy plik konfiguracyjny lub nie podlaczona plyta\n");
            }
        } else if (!answers(status)) {
            out("Odczytany adres: %X\n", static_cast<unsigned>(status));
            reportFatal(FatalCpldAddress, nullptr);
        }
    }

    // One more byte after the file: the FPGA's start-up takes a clock beyond the last one.
    (void)writeDataBlock(data.get(), 1);

    if ((readCpldStatus() & kStatusDone) == 0) {
        diag::errorDetail("Blad programowania plikiem: %s. Sygnal Done= 0\n", name.c_str());
        reportFatal(FatalMessage, nullptr);
    }
    const std::uint8_t closing = readCpldStatus();
    if (answers(closing)) {
        out("Uklad zaprogramowany poprawnie plikiem: %s\n", name.c_str());
    } else {
        diag::warning("Plyta nie odpowiada poprawnie, prawdopodobnie Virtex nie obsluguje portu EPP\nOdczytany EPP adres: %Xh\n",
            static_cast<unsigned>(closing));
    }
}

}  // namespace vorn
