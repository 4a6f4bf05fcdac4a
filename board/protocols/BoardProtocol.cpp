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

namespace {
class ReaderPolls final : public BitPolls {
public:
    ReaderPolls(ByteReader& reader, int value, std::uint8_t mask, std::uint32_t address)
        : reader_(reader), value_(value), mask_(mask), address_(address) {}
    bool poll(std::int32_t polls, std::uint8_t& last) override {
        for (std::int32_t i = 0; i < polls; ++i) {
            last = reader_.readByteAt(address_);
            if (bitConditionMet(last, value_, mask_)) return true;
        }
        return false;
    }

private:
    ByteReader& reader_;
    int value_;
    std::uint8_t mask_;
    std::uint32_t address_;
};
}  // namespace

bool pollForBit(ByteReader& reader, int value, std::uint8_t mask, std::uint32_t address, std::int32_t count) {
    ReaderPolls polls(reader, value, mask, address);
    return pollForBitInRuns(polls, count);
}

bool pollForBitInRuns(BitPolls& polls, std::int32_t count) {
    outText("dana:   ");
    if (count < 1) {
        // Nothing was read, so there is no value to show in the place of the last byte.
        outText("\b\b??");
    } else {
        std::uint8_t b = 0;
        // The display shows the last byte after each poll that leaves a multiple of
        // kProgressEvery polls (counted before it): a run ends at such a poll or at the last.
        for (std::int32_t left = count; left > 0;) {
            const std::int32_t past = left % kProgressEvery;
            const std::int32_t run = past == 0 ? 1 : (left > past ? past + 1 : past);
            if (polls.poll(run, b)) {
                outText("\b\b\b\b\b\b\b\b        \b\b\b\b\b\b\b\b");
                return true;
            }
            if ((left - run + 1) % kProgressEvery == 0) printProgress(b);
            left -= run;
        }
        printProgress(b);
    }
    diag::warning("\nTimeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \n");
    return false;
}

void boardDoesNotAnswer() {
    reportFatal(FatalMessage, "Urzadzenie niegotowe przez zbyt dlugi czas lub brak urzadzenia pod wskazanym adresem");
}

ConfigChunkResult BoardProtocol::writeConfigChunk(const std::uint8_t* buffer, std::int32_t length,
                                                  ConfigChunkChecks checks) {
    ConfigChunkResult result;
    result.failed = writeBlock(buffer, length);
    if (result.failed == 0 && checks.timeoutFlag && eppTimedOut()) result.failed = 1;
    if (result.failed > 0) return result;
    if (checks.readBack) {
        result.back = readByte();
        if (result.back != buffer[length - 1] && checks.stopOnMismatch) {
            result.mismatch = true;
            return result;
        }
    }
    result.status = readCpldStatus();
    return result;
}

}  // namespace vorn
