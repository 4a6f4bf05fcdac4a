// Bitstream preparation for config: a .bit file of the argument's base name is turned into
// the .cfg download file by the PROM file generator and the hex-to-binary conversion, and
// is then consumed. Without a .bit file the .cfg name is all that is produced.
#include "fpga/Bitstream.h"

#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"
#include "runner/ScriptRunner.h"

namespace vorn {

BitstreamNames bitstreamNames(const std::string& argument) {
    BitstreamNames n;
    // The first '.' anywhere, a directory part included: rev.2/design.bit has the base rev.
    n.base = argument.substr(0, argument.find('.'));
    n.download = n.base + ".cfg";
    n.bitstream = n.base + ".bit";
    n.hexOutput = n.base + ".hex";
    n.report = n.base + ".prm";
    return n;
}

std::string generatorProgram() {
    const char* setting = std::getenv("VORN_PROMGEN");
    if (setting != nullptr && *setting != '\0') return setting;
    // Without the vendor's tools, the generator that comes with vorn does the work: the one
    // beside vorn first (the package's own), then one on PATH.
    if (!platform::programFound("promgen")) {
        if (std::string own = platform::besideSelf(kOwnGenerator); !own.empty()) return own;
        if (platform::programFound(kOwnGenerator)) return kOwnGenerator;
    }
    return "promgen";
}

std::string generatorMissing(const std::string& program) {
    if (platform::programFound(program.c_str())) return "";
    const char* setting = std::getenv("VORN_PROMGEN");
    if (setting != nullptr && *setting != '\0') {
        return std::string("nie znaleziono generatora plikow PROM z VORN_PROMGEN (") + setting +
               "): popraw VORN_PROMGEN, np. VORN_PROMGEN=" + kOwnGenerator;
    }
    return std::string("nie znaleziono generatora plikow PROM (ani promgen, ani ") + kOwnGenerator +
           " obok vorn lub w PATH): zainstaluj " + kOwnGenerator + " albo wskaz generator w VORN_PROMGEN";
}

std::string generatorCommandLine(const std::string& program, const std::string& bitstream) {
    return program + " -u 0 " + bitstream + " -p hex -s 2048 -w";
}

void ScriptRunner::prepareBitstream(std::string& name) {
    // Scripts cannot pass more (the script loop refuses longer rests); other callers are held
    // to the same bound the download-file name was sized for.
    if (name.size() > kConfigNameLimit) reportFatal(FatalBadInstruction, name.c_str());
    const BitstreamNames names = bitstreamNames(name);
    name = names.download;

    std::FILE* bit = std::fopen(names.bitstream.c_str(), "rb");
    if (bit == nullptr) return;
    std::fclose(bit);

    const std::string program = generatorProgram();
    // What to do goes on the error's stderr line should the generator not start.
    diag::errorHint(generatorMissing(program));
    runProgram(generatorCommandLine(program, names.bitstream).c_str());
    diag::errorHint("");

    // The download file holds exactly the converted bytes, whatever fileappend says: an
    // appended one would fail the length check after its bitstream is gone. Nothing is
    // appended, so the echo shows no "ap ".
    const bool append = appendOutput;
    appendOutput = false;
    convertDataFile(names.hexOutput.c_str(), names.download.c_str());
    appendOutput = append;

    // Only now that the download file is written; a missing report is no error.
    (void)platform::deleteFile(names.bitstream.c_str());
    (void)platform::deleteFile(names.hexOutput.c_str());
    (void)platform::deleteFile(names.report.c_str());
}

}  // namespace vorn
