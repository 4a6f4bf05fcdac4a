// What the protocols that talk to a board share: the polled wait for a register bit and the
// end of a run on a board that does not answer.
#include "board/protocols/BoardProtocol.h"

#include "report/Console.h"
#include "report/Diagnostics.h"
#include "report/Fatal.h"

namespace vorn {
namespace {

constexpr std::int32_t kProgressEvery = 4096;

void printProgress(std::uint8_t value) {
    out("\b\b%X", static_cast<unsigned>(value));
    if (value < 0x10) outText(" ");
}

}  // namespace

bool pollForBit(ByteReader& reader, int value, std::uint8_t mask, std::uint32_t address, std::int32_t count) {
    outText("dana:   ");
    const bool wanted = value != 0;
    if (count < 1) {
        // Nothing was read, so there is no value to show in the place of the last byte.
        outText("\b\b??");
    } else {
        std::uint8_t b = 0;
        for (std::int32_t left = count; left > 0; --left) {
            b = reader.readByteAt(address);
            if (((b & mask) != 0) == wanted) {
                outText("\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b");
                return true;
            }
            if (left % kProgressEvery == 0) printProgress(b);
        }
        printProgress(b);
    }
    diag::warning("\nTimeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \n");
    return false;
}

void boardDoesNotAnswer() {
    reportFatal(FatalMessage, "Urzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem");
}

}  // namespace vorn
