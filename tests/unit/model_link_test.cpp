// The model under the real board link: a configuration download in the order the config
// command makes it (PROGRAM pulse, InitN wait, chunks with read-back and status checks, the
// extra byte), on each board in the port modes it is used in, and the transfer faults as the
// link reports them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/BoardLink.h"
#include "board/model/ModelPort.h"
#include "tests/unit/model_pc.h"
#include "tests/unit/CaseName.h"

namespace vorn {
namespace {

using modeltest::bitstream;
using modeltest::optionsFor;

struct LinkOnModel {
    BoardLink link;
    std::shared_ptr<BoardModel> model;
    LinkOnModel(const ModelOptions& o, std::int32_t mode) : model(buildBoardModel(o)) {
        link.attachPorts(std::make_unique<ModelPort>(model, kDefaultPortBase),
                         std::make_unique<ModelPort>(model, kDefaultPortBase));
        link.portMode = mode;
        link.detectPending = false;
    }
};

struct Outcome {
    bool initN = false;
    std::int32_t failedAt = 0;     // 1-based position in the stream of a failed transfer
    std::int32_t mismatchAt = 0;   // bytes sent when the read-back first differed
    std::int32_t doneAt = 0;       // bytes sent when Done was first seen high
    bool badPairWhileLow = false;  // bits 7-6 not 1 0 while Done was low
    std::uint8_t finalStatus = 0;
};

Outcome download(BoardLink& link, const std::vector<std::uint8_t>& stream, std::int32_t chunk = 256) {
    Outcome o;
    link.setProgramPin(false);
    link.setProgramPin(true);
    for (std::int32_t budget = 10000; budget >= 0; --budget) {
        if ((link.readCpldStatus() & 0x01) != 0) {
            o.initN = true;
            break;
        }
    }
    if (!o.initN) return o;
    const auto length = static_cast<std::int32_t>(stream.size());
    std::int32_t sent = 0;
    while (sent < length) {
        std::int32_t n = std::min(chunk, length - sent);
        std::int32_t r = link.writeDataBlock(stream.data() + sent, n);
        if (r > 0) {
            o.failedAt = sent + r;
            return o;
        }
        sent += n;
        if (link.portMode < 16 && link.readData() != stream[static_cast<std::size_t>(sent - 1)] && o.mismatchAt == 0) {
            o.mismatchAt = sent;
        }
        std::uint8_t s = link.readCpldStatus();
        if ((s & 0x02) != 0) {
            if (o.doneAt == 0) o.doneAt = sent;
        } else if ((s & 0xC0) != 0x80) {
            o.badPairWhileLow = true;
        }
    }
    link.writeDataBlock(stream.data(), 1);
    o.finalStatus = link.readCpldStatus();
    return o;
}

struct BoardMode {
    ModelBoard board;
    std::int32_t mode;
};

class ModelLinkDownload : public ::testing::TestWithParam<BoardMode> {};

TEST_P(ModelLinkDownload, ConfiguresAndTheDesignAnswersAgain) {
    LinkOnModel t(optionsFor(GetParam().board), GetParam().mode);
    t.model->poke(0x10, 0x33);
    const auto stream = bitstream(t.model->configLength());
    Outcome o = download(t.link, stream);
    ASSERT_TRUE(o.initN);
    EXPECT_EQ(o.failedAt, 0);
    EXPECT_EQ(o.mismatchAt, 0);
    EXPECT_EQ(o.doneAt, static_cast<std::int32_t>(stream.size())) << "Done with the last chunk, not before";
    EXPECT_FALSE(o.badPairWhileLow);
    EXPECT_EQ(o.finalStatus & 0xC3, 0x83);
    EXPECT_EQ(t.link.readByteAt(0x10), 0x33);
    t.link.writeByteAt(0x11, 0x44);
    EXPECT_EQ(t.link.readByteAt(0x11), 0x44);
}

INSTANTIATE_TEST_SUITE_P(Boards, ModelLinkDownload,
                         ::testing::Values(BoardMode{ModelBoard::Xsv300, 0}, BoardMode{ModelBoard::Xsv300, 3},
                                           BoardMode{ModelBoard::Xsv300, 4}, BoardMode{ModelBoard::Xsv300, 11},
                                           BoardMode{ModelBoard::Xsv800, 0}, BoardMode{ModelBoard::Xsv800, 3},
                                           BoardMode{ModelBoard::Xsb, 16}),
                         [](const ::testing::TestParamInfo<BoardMode>& info) {
                             return std::string(test::boardName(info.param.board)) + "_mode" + std::to_string(info.param.mode);
                         });

TEST(ModelLinkFaultTest, TransferFaultsAsTheLinkReportsThem) {
    struct Case {
        ModelBoard board;
        std::int32_t mode;
        void (*set)(ModelOptions&);
        std::int32_t failedAt;
        std::int32_t mismatchAt;
        std::int32_t doneAt;
    };
    const Case cases[] = {
        // The wait line stays up at byte 1000: the library's emulated write gives up there.
        {ModelBoard::Xsv300, 3, [](ModelOptions& o) { o.transferFail = 1000; }, 1000, 0, 0},
        // A wrong XSB reply at byte 1000.
        {ModelBoard::Xsb, 16, [](ModelOptions& o) { o.transferFail = 1000; }, 1000, 0, 0},
        // Port instructions do not wait, so nothing is reported; the lost byte leaves the
        // FPGA one short of its length until the extra byte, so Done is low at every check.
        {ModelBoard::Xsv300, 11, [](ModelOptions& o) { o.transferFail = 1000; }, 0, 0, 0},
        // A dead wait line fails the first byte.
        {ModelBoard::Xsv800, 3, [](ModelOptions& o) { o.noWait = true; }, 1, 0, 0},
        {ModelBoard::Xsv300, 0, [](ModelOptions& o) { o.readbackMismatch = 512; }, 0, 512, 218976},
        // Once Done is up the configuration port keeps showing the last byte it took.
        {ModelBoard::Xsv300, 0, [](ModelOptions& o) { o.doneEarly = 256; }, 0, 512, 256},
        {ModelBoard::Xsb, 16, [](ModelOptions& o) { o.doneNever = true; }, 0, 0, 0},
    };
    for (const Case& c : cases) {
        ModelOptions o = optionsFor(c.board);
        c.set(o);
        LinkOnModel t(o, c.mode);
        Outcome r = download(t.link, bitstream(t.model->configLength()));
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode);
        EXPECT_TRUE(r.initN);
        EXPECT_EQ(r.failedAt, c.failedAt);
        EXPECT_EQ(r.mismatchAt, c.mismatchAt);
        EXPECT_EQ(r.doneAt, c.doneAt);
    }
    ModelOptions stuck = optionsFor(ModelBoard::Xsv800);
    stuck.initNStuck = true;
    LinkOnModel t(stuck, 0);
    EXPECT_FALSE(download(t.link, bitstream(64)).initN);
}

}  // namespace
}  // namespace vorn
