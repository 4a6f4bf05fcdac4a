// vorn-promgen: turns a .bit file into the FILE.hex and FILE.prm that vorn's config
// command expects from a PROM file generator, without any vendor tools.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BitFile.h"
#include "CommandLine.h"
#include "PromWriter.h"
#include "SampleBitstream.h"
#include "common/About.h"

namespace {

constexpr int exitFileError = 1;
constexpr int exitUsage = 2;

void error(const std::string& text) { std::fprintf(stderr, "vorn-promgen: %s\n", text.c_str()); }

// vorn does not look at our exit code: it converts whatever FILE.hex it finds and then
// deletes the bitstream. An output left from an earlier run must therefore not survive
// a failed one, or an old configuration would be loaded in place of the new one.
void removeStaleOutput(const std::string& name) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name, ec))) return;
    if (std::filesystem::remove(name, ec)) {
        error("usunieto stary plik wyjsciowy " + name);
    } else if (ec) {
        error("nie mozna usunac starego pliku wyjsciowego " + name);
    }
}

int run(const std::string& bitName) {
    const std::string hexName = promgen::outputName(bitName, ".hex");
    const std::string prmName = promgen::outputName(bitName, ".prm");
    if (hexName == bitName || prmName == bitName) {
        error(bitName + ": plik wejsciowy ma nazwe pliku wyjsciowego, nie zostanie nadpisany");
        return exitFileError;
    }

    promgen::BitFile bit;
    const promgen::BitResult read = promgen::readBitFile(bitName, bit);
    if (!read.ok()) {
        error(bitName + ": " + read.message);
        // Also when the .bit cannot be opened: vorn converts whatever NAME.hex it finds.
        removeStaleOutput(hexName);
        removeStaleOutput(prmName);
        return exitFileError;
    }
    if (bit.data.size() > promgen::promSizeBytes) {
        error(bitName + ": dane konfiguracji (" + promgen::countBytes(bit.data.size()) +
              ") nie mieszcza sie w PROM o rozmiarze 2048 KB");
        removeStaleOutput(hexName);
        removeStaleOutput(prmName);
        return exitFileError;
    }
    if (bit.trailingBytes != 0) {
        std::fprintf(stderr, "vorn-promgen: Uwaga: %s: pominieto %s za danymi pola 'e'\n", bitName.c_str(),
                     promgen::countBytes(bit.trailingBytes).c_str());
    }

    // Both outputs are written in full before either replaces its target.
    promgen::PendingFile hex(hexName);
    promgen::PendingFile prm(prmName);
    std::string problem;
    const bool written = hex.write(promgen::formatHex(bit.data), problem) &&
                         prm.write(promgen::formatReport(bit, bitName, hexName), problem) && hex.commit(problem);
    if (!written) {
        error(problem);
        removeStaleOutput(hexName);
        removeStaleOutput(prmName);
        return exitFileError;
    }
    if (!prm.commit(problem)) {
        error(problem);
        removeStaleOutput(hexName);
        removeStaleOutput(prmName);
        return exitFileError;
    }

    std::printf("Zapisano %s: %s danych (0x%zX)\n", hexName.c_str(), promgen::countBytes(bit.data.size()).c_str(),
                bit.data.size());
    std::printf("Zapisano %s\n", prmName.c_str());
    if (std::fflush(stdout) != 0) return exitFileError;
    return 0;
}

// The sample bitstream, written whole or not at all.
int writeSample(const std::string& bitName) {
    promgen::PendingFile bit(bitName);
    std::string problem;
    if (!bit.write(promgen::sampleBitstream(), problem) || !bit.commit(problem)) {
        error(problem);
        return exitFileError;
    }
    std::printf("Zapisano %s: przykladowy projekt XCV300, %s danych (0x%zX)\n", bitName.c_str(),
                promgen::countBytes(promgen::sampleStreamBytes).c_str(), promgen::sampleStreamBytes);
    return std::fflush(stdout) == 0 ? 0 : exitFileError;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    const promgen::CommandLineResult cmd = promgen::parseCommandLine(args);
    if (!cmd.ok) {
        error(cmd.error);
        std::fputs("Uzycie: vorn-promgen -u 0 PLIK.bit -p hex -s 2048 -w (opis: --help)\n", stderr);
        return exitUsage;
    }
    if (cmd.options.help) {
        std::fputs(promgen::usageText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : exitFileError;
    }
    if (cmd.options.version) {
        std::fputs(vorn::versionText("vorn-promgen").c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : exitFileError;
    }
    if (cmd.options.sample) return writeSample(cmd.options.bitFile);
    return run(cmd.options.bitFile);
}
