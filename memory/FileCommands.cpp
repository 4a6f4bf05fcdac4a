// fileconv and filecomp: a data file copied into another (converting between the forms, as
// each name says), and two data files compared byte by byte whatever their forms. Both hold
// whole files in memory, the source read and closed before the destination is opened, except
// between the forms into a new file: that goes in pieces into a replacement of the destination.
#include <algorithm>
#include <cstdint>

#include "datafiles/FileCopy.h"
#include "report/Console.h"
#include "report/Diagnostics.h"
#include "runner/ScriptRunner.h"

namespace vorn {

void ScriptRunner::convertDataFile(const char* source, const char* destination) {
    out("\tfileconv %s%s -> %s\n", appendOutput ? "ap " : "", source, destination);
    if (copyBinaryIntoHexText(source, destination) || datafiles::copyHexTextIntoBinary(source, destination, appendOutput)) return;
    std::int32_t length = 0;
    DataBuffer data = readDataFile(source, length);
    writeDataFile(destination, data.get(), length);
}

std::int32_t ScriptRunner::compareDataFiles(const char* first, const char* second) {
    out("\tfilecomp %s %s. ", first, second);
    std::int32_t firstLength = 0;
    DataBuffer a = readDataFile(first, firstLength);
    std::int32_t secondLength = 0;
    DataBuffer b = readDataFile(second, secondLength);
    if (firstLength != secondLength) {
        diag::warning("\n\t Pliki maja rozne rozmiary: %X, %X [hex].\n\t", static_cast<std::uint32_t>(firstLength),
            static_cast<std::uint32_t>(secondLength));
    }
    std::int32_t common = std::min(firstLength, secondLength);
    for (std::int32_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) {
            diag::warning("\nPliki rozne pod pozycja %X [hex]. Wartosci: %X oraz %X [hex]\n", static_cast<std::uint32_t>(i),
                static_cast<unsigned>(a[i]), static_cast<unsigned>(b[i]));
            return i;
        }
    }
    outText("Pliki identyczne\n");
    return 0;
}

}  // namespace vorn
