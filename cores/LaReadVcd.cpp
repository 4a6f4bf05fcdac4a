// la_read into a .vcd name: the registers and the sample memory are read as for a data file
// and handed to the VCD writer, decoded with the widths la_baseadr found. The file is always
// replaced: a waveform cannot be appended to another.
#include <cstdio>
#include <cstring>
#include <string>

#include "cores/LaVcdWriter.h"
#include "cores/LogicAnalyzer.h"
#include "platform/Platform.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn {

VcdSettings laVcdSettings;

namespace {
constexpr std::uint32_t kLastRegisterOffset = kLaRegisterBytes - 1;

[[noreturn]] void failVcdWrite(std::FILE* file, const char* name, const std::string& reason) {
    if (file != nullptr) std::fclose(file);
    const std::string text = std::string("Blad zapisu pliku ") + name + ": " + reason;
    reportFatal(FatalMessage, text.c_str());
}
}  // namespace

void ScriptRunner::laReadToVcd(const char* name) {
    const LogicAnalyzerState& la = logicAnalyzer;
    const std::uint32_t base = static_cast<std::uint32_t>(la.laBase);
    std::int32_t registerCount = 0;
    DataBuffer registers = readRange(base, base + kLastRegisterOffset, registerCount);
    // A span of -1 (after la_highadr) puts the end below the start: readRange fails.
    const std::uint32_t span = static_cast<std::uint32_t>(la.addressSpan);
    const std::uint32_t half = static_cast<std::uint32_t>(la.addressSpan / 2);
    std::int32_t sampleCount = 0;
    DataBuffer samples = readRange(base + half, base + span - 1u, sampleCount);

    bool registersValid = false;
    LaCaptureLayout layout = layoutFromRegisters(registers.get(), registersValid);
    if (isLaDataWidth(la.data_width)) {
        layout.memAdrWidth = la.mem_adr_width;
        layout.dataWidth = la.data_width;
        layout.trigWidth = la.trig_width;
        layout.ceWidth = la.ce_dwidth;
    } else if (!registersValid) {
        // No identification block was ever read (a first simulation pass): plain bytes.
        diag::quietWarning("szerokosci LA nieznane (brak la_baseadr ze znacznikiem LA), probki zapisano w %s "
                           "jako 8-bitowe", name);
        layout = LaCaptureLayout{};
        layout.ctrCed = registers[10];
    }

    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) reportFatal(FatalCannotOpen, name);
    VcdSettings settings = laVcdSettings;
    settings.version = VORN_VERSION;
    std::string reason;
    if (!writeLaVcd(file, layout, samples.get(), static_cast<std::size_t>(sampleCount), settings, reason)) {
        failVcdWrite(file, name, reason);
    }
    if (std::ferror(file) != 0 || std::fflush(file) != 0) failVcdWrite(file, name, platform::lastErrorText());
    if (std::fclose(file) != 0) failVcdWrite(nullptr, name, platform::lastErrorText());
}

}  // namespace vorn
