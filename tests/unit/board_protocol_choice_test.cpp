// The link's choice of protocol as the port mode changes under it: after a change (by eppmode,
// by a field written directly, by detection in the middle of an access) every operation goes
// the way a fresh link in the new mode would send it, and what one protocol counts survives
// the changes. Notation in board_recording_port.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "board_recording_port.h"
#include "report/Diagnostics.h"
#include "tests/unit/CaseName.h"

namespace vorn::test {
namespace {

// Modes of every part and setting: hardware EPP (byte, 32-bit, port instructions), each
// emulation bit alone and both, with and without bit 3, and the XSB range with bit 3.
const std::int32_t kModes[] = {0, 1, 2, 3, 4, 5, 6, 8, 11, 12, 16, 24};

// The board answers the same whatever asks: ready, with fixed bytes on the data lines and
// both EPP registers (the CPLD signature on the address register).
void answerAlike(PortAnswers& answers) {
    answers.fallback[0] = 0x5A;
    answers.fallback[1] = 0x00;
    answers.fallback[3] = 0x88;
    answers.fallback[4] = 0x3C;
}

// Every operation a protocol carries, with the results and the console text in the log.
std::string exercise(RecordedLink& r) {
    r.log.clear();
    std::string results;
    char item[32];
    const std::uint8_t bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::uint8_t got[8] = {};
    ConsoleCapture capture;
    r.link.writeByteAt(0x100, 0xA5);
    const std::uint8_t one = r.link.readByteAt(0x104);
    const std::int32_t wrote8 = r.link.writeBlockAt(bytes, 0x108, 8);
    const std::int32_t wrote6 = r.link.writeBlockAt(bytes, 0x110, 6);
    r.link.readBlockAt(0x118, 8, got);
    const std::uint8_t cpld = r.link.readCpldStatus();
    const std::uint8_t data = r.link.readData();
    r.link.setProgramPin(false);
    r.link.setProgramPin(true);
    const bool waited = r.link.waitForBit(0, 0x00, 0x120, 3);
    std::snprintf(item, sizeof item, "%02X %d %d %02X%02X %02X %02X %d", one, wrote8, wrote6, got[0], got[7], cpld,
                  data, waited ? 1 : 0);
    return r.log.text() + " | " + item + " | " + capture.text();
}

class ModeChange : public ::testing::TestWithParam<std::tuple<std::int32_t, std::int32_t>> {};

TEST_P(ModeChange, TheLinkGoesAsAFreshOneInTheNewMode) {
    const auto [from, to] = GetParam();
    RecordedLink fresh(to);
    answerAlike(fresh.answers);
    const std::string expected = exercise(fresh);

    RecordedLink changed(from);
    answerAlike(changed.answers);
    (void)exercise(changed);
    changed.link.portMode = to;
    EXPECT_EQ(expected, exercise(changed));
    // And back: the first protocol is picked again, not kept from before.
    changed.link.portMode = from;
    RecordedLink back(from);
    answerAlike(back.answers);
    EXPECT_EQ(exercise(back), exercise(changed));
}

INSTANTIATE_TEST_SUITE_P(BoardLink, ModeChange, ::testing::Combine(::testing::ValuesIn(kModes), ::testing::ValuesIn(kModes)),
                         [](const ::testing::TestParamInfo<std::tuple<std::int32_t, std::int32_t>>& info) {
                             return "from_" + std::to_string(std::get<0>(info.param)) + "_to_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// eppmode changes the mode the way a script does; the next transfer takes it.
TEST(BoardLinkProtocolChoice, EppmodeTakesEffectAtTheNextTransfer) {
    RecordedLink r(3);
    ConsoleCapture capture;
    r.link.writeByteAt(0, 0x01);
    r.log.clear();
    (void)r.link.eppmodeCommand(8);
    r.link.writeByteAt(0, 0x02);
    EXPECT_EQ("Dw3=00*4 Dw4=02", r.log.text());
    r.log.clear();
    (void)r.link.eppmodeCommand(0x10);
    (void)r.link.readCpldStatus();
    EXPECT_EQ("Lw0=0F Lr1=00 Lw0=15 Lr1=00 Lw0=27 Lr1=00 Lw0=35 Lr1=00", r.log.text());
}

// Detection inside the first address switches hardware EPP to emulated cycles: the address
// that follows in the same call already goes the emulated way.
TEST(BoardLinkProtocolChoice, DetectionSwitchesTheProtocolWithinTheFirstAccess) {
    RecordedLink r(0, false);
    // The EPP address register gives no signature; the emulated address read does.
    r.answers.fallback[3] = 0x00;
    r.answers.push(0, {0x00, 0x88});
    r.link.writeAddress(0x100);
    EXPECT_EQ(3, r.link.portMode);
    const std::string emulatedAddress =
        "Lw2=0D Lw0=00 Lw2=05 Lw2=04 Lw2=0D Lw0=01 Lw2=05 Lw2=04 "
        "Lw2=0D Lw0=00 Lw2=05 Lw2=04 Lw2=0D Lw0=00 Lw2=05 Lw2=04";
    EXPECT_EQ("Lw2=04 Lr3=00 Lr1=00 Lw2=04 Lw2=24 Lr0=00 Lw2=2C Lr0=88 Lw2=24 Lw2=04 Lr1=00 " + emulatedAddress,
              r.log.text());
}

// A wait of no polls reads nothing, so it opens no port: a port that cannot be opened does
// not end the run.
TEST(BoardLinkProtocolChoice, AWaitOfNoPollsOpensNoPort) {
    BoardLink link;
    link.portSettings.spec = "/nonexistent/vorn-parport";
    link.portMode = 0;
    link.detectPending = false;
    ConsoleCapture capture;
    EXPECT_FALSE(link.waitForBit(1, 0x01, 0x100, 0));
    EXPECT_EQ("dana:   \b\b??\nTimeout. Urzadzenie niegotwe przez zbyt dlugi czasu. \n", capture.text());
}

// The death tests write the console to standard error, where the regex looks, and read no key.
void prepareDeath() {
    outFlush();
    ::dup2(2, 1);
    vorn::diag::setStreamForTest(-1);
    std::FILE* nothing = std::freopen("/dev/null", "r", stdin);
    (void)nothing;
}

// The count of unanswered emulated reads belongs to the emulated cycles, not to one mode: it
// goes on through hardware reads and a change of the other emulation bit.
TEST(BoardLinkProtocolChoiceDeathTest, UnansweredReadsCountOnAcrossModeChanges) {
    EXPECT_EXIT(
        {
            prepareDeath();
            RecordedLink r(3);
            r.log.enabled = false;
            r.answers.fallback[1] = 0x80;
            for (int i = 0; i < 10; ++i) (void)r.link.readData();
            r.link.portMode = 0;
            (void)r.link.readData();
            r.link.portMode = 2;
            for (int i = 0; i < 9; ++i) (void)r.link.readData();
            std::fprintf(stderr, "19 went on\n");
            (void)r.link.readData();
        },
        ::testing::ExitedWithCode(255), "^19 went on\nZbyt dlugi czas odczytu przez port komunikacyjny");
}

}  // namespace
}  // namespace vorn::test
