// The logic analyzer's pure parts: lowestSetBit, and the model's analyzer core (its
// identification block, span, capture progress, the CE stall and the reset) as a bus device.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board/model/BoardModel.h"
#include "board/model/LaCore.h"
#include "board/model/ModelOptions.h"
#include "board/model/ModelPort.h"
#include "cores/LogicAnalyzer.h"

namespace vorn {
namespace {

TEST(LowestSetBitTest, CountsTheZerosBelowTheLowestOne) {
    struct Case {
        std::uint32_t value;
        std::int32_t expected;
    };
    // 0x180 has bits 7 and 8 set and must give 7, so higher set bits have no say. Zero has no set
    // bit at all and gives 32, one more than the highest real position, so a caller can tell it
    // from the 31 of 0x80000000.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{0x80, 7}, Case{0x800, 11}, Case{0x80000, 19},
                          Case{0x80000000u, 31}, Case{0x180, 7}, Case{0xFFFFFFFFu, 0}, Case{0, 32}}) {
        EXPECT_EQ(lowestSetBit(c.value), c.expected) << std::hex << c.value;
    }
}

// Only the two widths that decide the span are set; the trigger and CE widths, the marker and
// captureCompletes keep the defaults of LaCoreSettings.
LaCoreSettings widths(std::uint32_t mem, std::uint32_t data) {
    LaCoreSettings s;
    s.memAdrWidth = mem;
    s.dataWidth = data;
    return s;
}

TEST(LaCoreTest, SpanFollowsTheWidthsWithinItsLimits) {
    struct Case {
        std::uint32_t mem;
        std::uint32_t data;
        std::uint32_t span;
    };
    // The expected span is twice the sample memory: 2^mem samples of data/8 bytes, the width
    // rounded up to whole bytes. 9/16 gives 512 * 2 * 2 = 0x800, and 9/12 gives the same because
    // 12 bits take two bytes. Small cores are raised to 128 (4/8 would need only 32), and 31/64 is
    // held at 0x100000, which 16/64 reaches exactly.
    for (const Case& c : {Case{9, 16, 0x800}, Case{4, 8, 128}, Case{5, 16, 128}, Case{3, 16, 128},
                          Case{4, 32, 128}, Case{4, 64, 256}, Case{16, 8, 0x20000}, Case{16, 64, 0x100000},
                          Case{31, 64, 0x100000}, Case{9, 12, 0x800}}) {
        LaCore core(widths(c.mem, c.data));
        EXPECT_EQ(core.span(), c.span) << c.mem << "/" << c.data;
    }
}

TEST(LaCoreTest, IdentificationBlockHoldsMarkerAndWidthsMinusOne) {
    LaCoreSettings s;
    s.memAdrWidth = 0x25;  // only bits 4-0 reach the block
    s.dataWidth = 0;       // wraps to FF
    s.trigWidth = 64;
    s.ceWidth = 33;
    LaCore core(s);
    // Byte 1 is the memory width as it stands, cut to five bits: 0x25 & 0x1F = 0x05. The other
    // three widths are stored minus one: 0 becomes FF, 64 becomes 3F and 33 becomes 20. Bytes 5 to
    // 7 read 0.
    const std::uint8_t expected[8] = {'J', 0x05, 0xFF, 0x3F, 0x20, 0, 0, 0};
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(core.read(i), expected[i]) << i;
    core.write(0, 0x00);  // read-only
    EXPECT_EQ(core.read(0), 'J');

    s.marker = false;
    EXPECT_EQ(LaCore(s).read(0), 0x00);
}

TEST(LaCoreTest, CaptureCompletesAfterAFewStatusReadsAndFillsACounter) {
    LaCore core(widths(5, 16));  // 32 samples of 2 bytes at 40..7F
    // Trigger value and care mask are written low byte first, so the value is FFFE. It is chosen
    // close to the 16-bit limit because the captured counter starts there and has to wrap after
    // two samples.
    core.write(LaCore::kTriggerValue, 0xFE);
    core.write(LaCore::kTriggerValue + 1, 0xFF);
    core.write(LaCore::kTriggerCare, 0xFF);
    core.write(LaCore::kTriggerCare + 1, 0xFF);
    EXPECT_EQ(core.read(LaCore::kControl), 0x00);  // nothing started: reads do not complete anything
    core.write(LaCore::kControl, 0x03);
    // These are kCapturePolls - 1 status reads, and the capture is still running after them. The
    // next read of the control register is the one that finishes it and adds the done bit 0x40 to
    // the written 0x03; until then the sample memory reads 0.
    for (std::uint32_t i = 1; i < LaCore::kCapturePolls; ++i) EXPECT_EQ(core.read(LaCore::kControl), 0x03) << i;
    EXPECT_EQ(core.read(0x40), 0x00);
    EXPECT_EQ(core.read(LaCore::kControl), 0x43);
    EXPECT_TRUE(core.captureDone());
    // FFFE, FFFF, then the counter wraps within its 16 bits.
    const std::uint8_t first[6] = {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(core.read(0x40 + i), first[i]) << i;
    // Sample 31 starts at 0x40 + 2 * 31 = 0x7E, low byte first. FFFE + 31 is 0x1001D, of which
    // 001D is kept.
    EXPECT_EQ(core.read(0x7E), 0x1D);  // sample 31: FFFE + 31, wrapped to 16 bits
    EXPECT_EQ(core.read(0x7F), 0x00);
    // The samples are read-only; between the registers and the samples the core reads 0.
    core.write(0x40, 0x55);
    EXPECT_EQ(core.read(0x40), 0xFE);
    EXPECT_EQ(core.read(0x30), 0x00);
    // A new start clears the done bit again.
    core.write(LaCore::kControl, 0x01);
    EXPECT_EQ(core.read(LaCore::kControl), 0x01);
}

TEST(LaCoreTest, CeDataStallsTheCaptureUntilTheConditionCanBeMet) {
    struct Case {
        std::uint8_t ctrCed;
        std::uint8_t ceValue;
        std::uint8_t ceCare;
        bool completes;
    };
    // The CE inputs are low (high with active_low); only cared-for bits count.
    for (const Case& c : {Case{0x04, 0x01, 0x01, false}, Case{0x04, 0x00, 0xFF, true}, Case{0x04, 0xFF, 0x00, true},
                          Case{0x05, 0x01, 0x01, true}, Case{0x05, 0x00, 0x01, false}, Case{0x00, 0x01, 0x01, true},
                          Case{0x20, 0x01, 0x01, true}}) {
        LaCore core(LaCoreSettings{});
        // Among these cases bit 2 (0x04) makes the CE condition count: 0x00 and 0x20 complete with
        // the same value and care mask that stall under 0x04. Bit 0 turns the inputs high, so
        // value 1 is met with 0x05 but not with 0x04.
        core.write(LaCore::kCtrCed, c.ctrCed);
        core.write(LaCore::kCeValue, c.ceValue);
        core.write(LaCore::kCeCare, c.ceCare);
        core.write(LaCore::kControl, 0x01);
        // Twenty reads must be no fewer than kCapturePolls, or the cases expected to complete
        // would fail.
        for (int i = 0; i < 20; ++i) (void)core.read(LaCore::kControl);
        EXPECT_EQ(core.captureDone(), c.completes) << std::hex << int(c.ctrCed) << " " << int(c.ceValue);
        if (!c.completes) {
            core.write(LaCore::kCtrCed, 0x20);  // the la_read fall-back
            // One read is enough here although no new start was written, so the reads made during
            // the stall have to count towards completion.
            EXPECT_EQ(core.read(LaCore::kControl) & LaCore::kDoneBit, LaCore::kDoneBit);
        }
    }
}

TEST(LaCoreTest, ACaptureThatNeverCompletesAndTheReset) {
    LaCoreSettings s = widths(4, 8);
    s.captureCompletes = false;
    LaCore stuck(s);
    // 0x20 completes in the CE test above, so here captureCompletes = false is the only thing that
    // holds the capture back.
    stuck.write(LaCore::kCtrCed, 0x20);
    stuck.write(LaCore::kControl, 0x01);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(stuck.read(LaCore::kControl), 0x01);

    LaCore core(widths(4, 8));
    core.write(LaCore::kTriggerValue, 0x10);
    core.write(LaCore::kControl, 0x01);
    for (std::uint32_t i = 0; i < LaCore::kCapturePolls; ++i) (void)core.read(LaCore::kControl);
    // Without a finished capture the checks after the reset would hold trivially, so the test
    // stops here if there is none.
    ASSERT_TRUE(core.captureDone());
    // The reset clears the control and trigger registers, the samples and the done state. The
    // identification block follows from the settings, so the marker is still there afterwards.
    core.reset();
    EXPECT_FALSE(core.captureDone());
    EXPECT_EQ(core.read(LaCore::kControl), 0x00);
    EXPECT_EQ(core.read(LaCore::kTriggerValue), 0x00);
    EXPECT_EQ(core.read(0x41), 0x00);
    EXPECT_EQ(core.read(0), 'J');
}

TEST(ModelCoresTest, OptionsReachTheCoresAtTheirAddresses) {
    ModelOptions o;
    std::string error;
    ASSERT_TRUE(parseModelSpec("model:xsv300,la-memwidth=4,la-datawidth=8,la-trigwidth=40,la-cewidth=2", o, error))
        << error;
    auto built = buildBoardModel(o);
    BoardModel& model = *built;
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase), 'J');
    // The memory width arrives unchanged, while the data, trigger and CE widths 8, 40 and 2 read
    // back as 7, 39 and 1.
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 1), 4);
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 2), 7);
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 3), 39);
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 4), 1);
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 0x7F), 0x00);  // the last sample of a 128-byte span
    EXPECT_EQ(model.peek(kModelLogicAnalyzerBase + 0x80), 0xFF);  // nothing mapped behind it
    EXPECT_EQ(model.peek(kModelI2cBase + 4), 0x00);               // the controller is ready

    ASSERT_TRUE(parseModelSpec("model:xsv300,la-nomarker,la-nocapture,i2c-notready", o, error)) << error;
    EXPECT_TRUE(o.laNoMarker && o.laNoCapture && o.i2cNotReady);
    auto faultyModel = buildBoardModel(o);
    BoardModel& faulty = *faultyModel;
    EXPECT_EQ(faulty.peek(kModelLogicAnalyzerBase), 0x00);
    EXPECT_EQ(faulty.peek(kModelI2cBase + 4), 0x82);
}

}  // namespace
}  // namespace vorn
