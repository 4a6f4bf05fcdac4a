// The model's FPGA as a configuration download sees it: the PROGRAM pulse, InitN, counted
// configuration bytes with their read-back, Done only for a whole synchronised stream, the
// start-up, and every configuration fault, on each board.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/unit/model_pc.h"
#include "tests/unit/CaseName.h"

namespace vorn {
namespace {

using modeltest::bitstream;
using modeltest::optionsFor;
using modeltest::Pc;

// Pulses PROGRAM and waits for InitN as the download does; returns the status reads it took.
int programAndWaitForInitN(Pc& pc) {
    // Low clears the FPGA and high releases it; InitN is waited for only after the release.
    pc.program(false);
    pc.program(true);
    // One first read and 10000 more, the same budget as the download's. The result counts the read
    // that found InitN high, so a delay of kInitNDelay low reads returns kInitNDelay + 1; -1 means
    // InitN was low on every read.
    for (int reads = 1; reads <= 10001; ++reads) {
        if ((pc.cpld() & 0x01) != 0) return reads;
    }
    return -1;
}

// Sends bytes; returns the 1-based position of the first byte the board refused, or 0.
std::uint32_t send(Pc& pc, const std::vector<std::uint8_t>& bytes, std::uint32_t from, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) {
        // The position counts from the start of this call, not of the stream: a refusal of
        // bytes[from] returns 1. That leaves 0 free to mean that all were taken. The caller keeps
        // from + count within the vector.
        if (!pc.write(bytes[from + i])) return i + 1;
    }
    return 0;
}

class ModelFpgaBoards : public ::testing::TestWithParam<ModelBoard> {};

TEST_P(ModelFpgaBoards, WholeSynchronisedStreamConfigures) {
    BoardModel m(optionsFor(GetParam()));
    Pc pc{m};
    // A byte placed in RAM before the download; reading it at the end shows that clearing and
    // configuring the FPGA left the RAM alone.
    m.poke(0x1234, 0x5C);
    pc.address(0x1234);

    EXPECT_TRUE(m.done()) << "a fresh model starts configured";
    EXPECT_EQ(programAndWaitForInitN(pc), static_cast<int>(BoardModel::kInitNDelay) + 1);
    // The mask 0xC3 keeps bits 7-6, which read 1 0 from a working CPLD, bit 1 for Done and bit 0
    // for InitN. So 0x81 is InitN alone, and 0x83 further down adds Done.
    EXPECT_EQ(pc.cpld() & 0xC3, 0x81) << "signature answers, InitN high, Done low";

    const std::uint32_t length = m.configLength();
    std::vector<std::uint8_t> stream = bitstream(length);
    // Stops one byte short, so that Done is seen low just before the last byte and high just after
    // it.
    ASSERT_EQ(send(pc, stream, 0, length - 1), 0u);
    EXPECT_FALSE(m.done());
    EXPECT_EQ(m.configBytes(), length - 1);
    // After length - 1 bytes the last one taken is stream[length - 2]. The XSB is left out because
    // its download has no read-back.
    if (!m.isXsb()) {
        EXPECT_EQ(pc.read(), stream[length - 2]) << "read-back of the last byte taken";
    }
    ASSERT_EQ(send(pc, stream, length - 1, 1), 0u);
    EXPECT_TRUE(m.done());
    EXPECT_EQ(pc.cpld() & 0xC3, 0x83);

    // The extra byte after the stream is a start-up clock, not a write to the design.
    pc.write(stream[0]);
    EXPECT_EQ(m.startupBytes(), 1u);
    EXPECT_EQ(m.fpga(), BoardModel::Fpga::StartingUp);
    // The address write ends the start-up. It must follow the extra byte, since a data byte counts
    // as a start-up clock only before the design runs.
    pc.address(0x1234);
    EXPECT_EQ(m.fpga(), BoardModel::Fpga::Running);
    EXPECT_EQ(pc.read(), 0x5C) << "the RAM outside the FPGA kept its contents";
}

TEST_P(ModelFpgaBoards, StreamWithoutSynchronisationIsRefused) {
    BoardModel m(optionsFor(GetParam()));
    Pc pc{m};
    ASSERT_GT(programAndWaitForInitN(pc), 0);
    // The false argument builds a stream of full length without the synchronisation. Every byte is
    // still counted, so the length alone must not raise Done.
    std::vector<std::uint8_t> stream = bitstream(m.configLength(), false);
    send(pc, stream, 0, m.configLength());
    EXPECT_FALSE(m.done());
    EXPECT_FALSE(m.syncSeen());
    EXPECT_EQ(m.configBytes(), m.configLength());
}

TEST_P(ModelFpgaBoards, ClearedFpgaHidesTheDesign) {
    BoardModel m(optionsFor(GetParam()));
    Pc pc{m};
    struct Core final : BusDevice {
        int resets = 0;
        std::uint8_t read(std::uint32_t) override { return 0x21; }
        void write(std::uint32_t, std::uint8_t) override {}
        void reset() override { ++resets; }
    };
    auto owned = std::make_unique<Core>();
    // Kept because the model takes ownership in map; the pointer is used only while m is alive.
    Core* core = owned.get();
    ASSERT_TRUE(m.map(kModelLogicAnalyzerBase, 0x100, std::move(owned)));
    pc.address(kModelLogicAnalyzerBase);
    EXPECT_EQ(pc.read(), 0x21);

    // The reset comes with the falling edge of PROGRAM. The count is checked again after the
    // release, which must not add a second one.
    pc.program(false);
    EXPECT_EQ(core->resets, 1);
    EXPECT_EQ(m.fpga(), BoardModel::Fpga::Cleared);
    EXPECT_EQ(pc.cpld() & 0xC3, 0x80);
    pc.address(0);
    pc.write(0x44);
    // The address is set again so that the read aims at the byte just written.
    pc.address(0);
    EXPECT_EQ(pc.read(), 0xFF);
    EXPECT_EQ(m.peek(0), 0x00) << "a cleared FPGA passes nothing to the bus";
    pc.program(true);
    EXPECT_EQ(core->resets, 1);
    // Releasing PROGRAM does not bring the design back: without a new stream the core stays mapped
    // but hidden.
    pc.address(kModelLogicAnalyzerBase);
    EXPECT_EQ(pc.read(), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Boards, ModelFpgaBoards,
                         ::testing::Values(ModelBoard::Xsv300, ModelBoard::Xsv800, ModelBoard::Xsb),
                         [](const ::testing::TestParamInfo<ModelBoard>& info) { return std::string(test::boardName(info.param)); });

TEST(ModelFpgaTest, ConfigurationLengthsOfTheDevices) {
    // The board tests take the length from the model and would follow a wrong one, so here it is
    // written out.
    EXPECT_EQ(BoardModel(optionsFor(ModelBoard::Xsv300)).configLength(), 218976u);
    EXPECT_EQ(BoardModel(optionsFor(ModelBoard::Xsv800)).configLength(), 589452u);
    EXPECT_EQ(BoardModel(optionsFor(ModelBoard::Xsb)).configLength(), 234456u);
}

TEST(ModelFpgaTest, XsvProgramLineFollowsNInit) {
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    Pc pc{m};
    // Bit 2 of the control register drives PROGRAM on this board: 0x00 pulls it low, while 0x04
    // and 0x07 both have the bit set and release it.
    pc.control(0x00);
    EXPECT_FALSE(m.programLevel());
    // In 0xA8 bits 7-6 read 1 0, and Done and InitN, bits 1 and 0, are low.
    EXPECT_EQ(pc.hwCpld(), 0xA8);
    EXPECT_EQ(pc.status() & 0x10, 0x00) << "Done on the status register too";
    pc.control(0x04);
    EXPECT_TRUE(m.programLevel());
    // An emulated write cycle drives nInit high as well; 0x07 right after a held PROGRAM
    // releases it.
    pc.control(0x00);
    pc.control(0x07);
    EXPECT_TRUE(m.programLevel());
}

// One fault and its proof: set switches the fault on in the options, and check drives the model
// and looks for the effect.
struct FaultCase {
    const char* name;
    std::function<void(ModelOptions&)> set;
    ModelBoard board;
    // Receives a whole valid stream for the board and sends as much of it as the fault needs.
    std::function<void(BoardModel&, Pc&, const std::vector<std::uint8_t>&)> check;
};

class ModelFpgaFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ModelFpgaFaults, ShowsTheFault) {
    const FaultCase& c = GetParam();
    ModelOptions o = optionsFor(c.board);
    // Must come before the model is built, which takes the options in its constructor.
    c.set(o);
    BoardModel m(o);
    Pc pc{m};
    c.check(m, pc, bitstream(m.configLength()));
}

// Byte positions in the options count from 1, while the stream is indexed from 0: position 256 is
// s[255].
const FaultCase kFaults[] = {
    {"InitNStuck", [](ModelOptions& o) { o.initNStuck = true; }, ModelBoard::Xsv300,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>&) {
         EXPECT_EQ(programAndWaitForInitN(pc), -1);
         EXPECT_FALSE(m.initN());
     }},
    {"DoneEarly", [](ModelOptions& o) { o.doneEarly = 256; }, ModelBoard::Xsv800,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         send(pc, s, 0, 255);
         EXPECT_FALSE(m.done());
         send(pc, s, 255, 1);
         EXPECT_TRUE(m.done());
         EXPECT_EQ(pc.cpld() & 0x02, 0x02);
     }},
    {"DoneNever", [](ModelOptions& o) { o.doneNever = true; }, ModelBoard::Xsb,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         send(pc, s, 0, m.configLength());
         // The extra start-up byte must not raise Done either.
         pc.write(s[0]);
         EXPECT_FALSE(m.done());
         EXPECT_EQ(pc.cpld() & 0xC2, 0x80);
     }},
    {"ReadbackMismatch", [](ModelOptions& o) { o.readbackMismatch = 512; }, ModelBoard::Xsv300,
     [](BoardModel&, Pc& pc, const std::vector<std::uint8_t>& s) {
         // Only byte 512 reads back wrong: the checks at bytes 256 and 513 show that the fault
         // neither starts early nor lasts.
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         send(pc, s, 0, 256);
         EXPECT_EQ(pc.read(), s[255]);
         send(pc, s, 256, 256);
         EXPECT_NE(pc.read(), s[511]);
         send(pc, s, 512, 1);
         EXPECT_EQ(pc.read(), s[512]);
     }},
    {"TransferFailEmulated", [](ModelOptions& o) { o.transferFail = 300; }, ModelBoard::Xsv300,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         // The loop stops with i at 299, the index of byte 300, which is refused and so not
         // counted. The bound of 400 ends it if the fault never shows.
         std::uint32_t i = 0;
         while (i < 400 && pc.emuWrite(s[i])) ++i;
         EXPECT_EQ(i + 1, 300u) << "the wait line stays up at byte 300";
         EXPECT_EQ(m.configBytes(), 299u);
     }},
    {"TransferFailHardware", [](ModelOptions& o) { o.transferFail = 3; }, ModelBoard::Xsv800,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         // Reading the status first clears a stale timeout flag, so the checks below see only what
         // these writes cause.
         pc.status();
         send(pc, s, 0, 2);
         EXPECT_EQ(pc.status() & 0x01, 0x00);
         send(pc, s, 2, 1);
         EXPECT_EQ(pc.status() & 0x01, 0x01) << "the port's EPP timeout";
         EXPECT_EQ(m.configBytes(), 2u);
     }},
    {"TransferFailXsb", [](ModelOptions& o) { o.transferFail = 5; }, ModelBoard::Xsb,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         // Ten bytes are offered, but send stops at the first refusal, leaving four counted.
         EXPECT_EQ(send(pc, s, 0, 10), 5u) << "a wrong reply at byte 5";
         EXPECT_EQ(m.configBytes(), 4u);
     }},
    {"BadStatus", [](ModelOptions& o) { o.badStatus = true; }, ModelBoard::Xsv300,
     [](BoardModel& m, Pc& pc, const std::vector<std::uint8_t>& s) {
         EXPECT_EQ(pc.cpld() & 0xC0, 0x80) << "right until a download completes";
         ASSERT_GT(programAndWaitForInitN(pc), 0);
         // Holding back the last byte separates the two states: the pair is still right while Done
         // is low and goes wrong once Done is up.
         send(pc, s, 0, m.configLength() - 1);
         EXPECT_EQ(pc.cpld() & 0xC0, 0x80) << "the CPLD answers during configuration";
         send(pc, s, m.configLength() - 1, 1);
         ASSERT_TRUE(m.done());
         EXPECT_NE(pc.cpld() & 0xC0, 0x80);
     }},
};

// The name in the table becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Faults, ModelFpgaFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
