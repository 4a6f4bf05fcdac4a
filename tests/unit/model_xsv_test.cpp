// The model of the XSV boards: CPLD status byte, hardware and emulated EPP cycles, the wait
// line, the bus behind the board, the port faults and the counters.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/unit/model_pc.h"

namespace vorn {
namespace {

using modeltest::optionsFor;
using modeltest::Pc;

TEST(ModelStatusByteTest, EachBoardGivesItsSignatureAndType) {
    struct Case {
        ModelBoard board;
        std::uint8_t status;
    };
    // Configured boards: Done and InitN high; bit 5 tells XSV300 from XSV800; the XSB shows
    // version 1 and PROGRAM high.
    const Case cases[] = {{ModelBoard::Xsv300, 0xAB}, {ModelBoard::Xsv800, 0x8B}, {ModelBoard::Xsb, 0x97}};
    for (const Case& c : cases) {
        BoardModel m(optionsFor(c.board));
        Pc pc{m};
        EXPECT_EQ(m.statusByte(), c.status);
        EXPECT_EQ(pc.cpld(), c.status);
        if (c.board == ModelBoard::Xsb) {
            EXPECT_EQ(c.status & 0xC8, 0x80);
        } else {
            EXPECT_EQ(c.status & 0xCC, 0x88);
            EXPECT_EQ(pc.emuCpld(), c.status);
        }
    }
}

TEST(ModelXsvTest, HardwareEppAddressAndData) {
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    Pc pc{m};
    pc.hwAddress(0x100);
    EXPECT_EQ(m.address(), 0x100u);
    // Bytes shift in from the top, so the last four cycles make the address.
    m.writeRegister(3, 0x12);
    EXPECT_EQ(m.address(), 0x12000001u);
    pc.hwAddress(0x1FFFFE);
    pc.hwWrite(0xA1);
    pc.hwWrite(0xA2);
    pc.hwWrite(0xA3);  // 0x200000: beyond the RAM, lost
    EXPECT_EQ(m.address(), 0x200001u);
    EXPECT_EQ(m.peek(0x1FFFFE), 0xA1);
    EXPECT_EQ(m.peek(0x1FFFFF), 0xA2);
    pc.hwAddress(0x1FFFFE);
    EXPECT_EQ(pc.hwRead(), 0xA1);
    EXPECT_EQ(pc.hwRead(), 0xA2);
    EXPECT_EQ(pc.hwRead(), 0xFF);

    // Blocks: 8- and 32-bit calls move the same bytes in buffer order.
    const std::uint8_t out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pc.hwAddress(0x40);
    m.writeBlock(4, out, 8, true);
    std::uint8_t in[8] = {};
    pc.hwAddress(0x40);
    m.readBlock(4, in, 8, false);
    EXPECT_EQ(std::vector<std::uint8_t>(in, in + 8), std::vector<std::uint8_t>(out, out + 8));
    EXPECT_EQ(m.counters().blockWrites32, 1u);
    EXPECT_EQ(m.counters().blockReads8, 1u);
    EXPECT_EQ(m.counters().blockBytesRead, 8u);
}

TEST(ModelXsvTest, EmulatedCyclesLatchOnStrobeRelease) {
    BoardModel m(optionsFor(ModelBoard::Xsv800));
    Pc pc{m};
    pc.emuAddress(0x00012345);
    EXPECT_EQ(m.address(), 0x00012345u);
    EXPECT_TRUE(pc.emuWrite(0x5A));
    EXPECT_EQ(m.peek(0x12345), 0x5A);
    EXPECT_EQ(m.address(), 0x12346u);

    // The byte on the lines when the strobe is released is the one taken, whether it was put
    // there before the strobe (single write) or after the wait (block write).
    pc.data(0x11);
    pc.control(0x07);
    pc.data(0x22);
    EXPECT_EQ(m.peek(0x12346), 0x00) << "nothing is taken before the release";
    pc.control(0x05);
    pc.control(0x04);
    EXPECT_EQ(m.peek(0x12346), 0x22);

    // A strobe that is never released takes nothing.
    pc.control(0x07);
    pc.data(0x33);
    EXPECT_EQ(m.peek(0x12347), 0x00);

    pc.control(0x04);
    pc.emuAddress(0x12345);
    bool answered = false;
    EXPECT_EQ(pc.emuRead(&answered), 0x5A);
    EXPECT_TRUE(answered);
    EXPECT_EQ(pc.emuRead(), 0x22);
    EXPECT_EQ(m.address(), 0x12347u) << "each completed read cycle steps the address";
}

TEST(ModelXsvTest, DataLinesAndWaitLine) {
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    Pc pc{m};
    m.poke(0, 0x77);
    pc.hwAddress(0);
    // Lines driven by the PC: the data register reads back the PC's own byte, also under a
    // read strobe, so a read without turning the lines around does not see the board.
    pc.data(0x3C);
    pc.control(0x06);
    EXPECT_EQ(pc.dataIn(), 0x3C);
    pc.control(0x04);
    pc.hwAddress(0);  // that strobe was a whole read cycle
    // Turned around and no strobe: nobody drives, the pull-ups read 0xFF.
    pc.control(0x24);
    EXPECT_EQ(pc.dataIn(), 0xFF);
    EXPECT_EQ(pc.status() & 0x80, 0x80) << "no strobe: wait not given";
    pc.control(0x26);
    EXPECT_EQ(pc.status() & 0x80, 0x00) << "strobe answered";
    EXPECT_EQ(pc.dataIn(), 0x77);
    pc.control(0x24);
    EXPECT_EQ(pc.status() & 0x80, 0x80);
    // Status lines of the XSV: nAck and nError high, Done on bit 4, no timeout.
    EXPECT_EQ(pc.status(), 0xD8);
}

TEST(ModelXsvTest, BusBehindTheBoard) {
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    EXPECT_EQ(m.peek(0x1FFFFF), 0x00);
    EXPECT_EQ(m.peek(0x200000), 0xFF);
    EXPECT_EQ(m.peek(0xFFFFFFFF), 0xFF);

    struct Register final : BusDevice {
        std::uint8_t value = 0x42;
        std::uint32_t lastOffset = 0;
        std::uint8_t read(std::uint32_t offset) override {
            lastOffset = offset;
            return value;
        }
        void write(std::uint32_t offset, std::uint8_t v) override {
            lastOffset = offset;
            value = v;
        }
    };
    auto owned = std::make_unique<Register>();
    Register* reg = owned.get();
    EXPECT_TRUE(m.map(0x00800000, 0x100, std::move(owned)));
    EXPECT_FALSE(m.map(0x001FFFFF, 2, std::make_unique<Register>())) << "overlaps the RAM";
    EXPECT_FALSE(m.map(0x008000FF, 1, std::make_unique<Register>())) << "overlaps the register";
    EXPECT_FALSE(m.map(0xFFFFFFFF, 2, std::make_unique<Register>())) << "wraps";
    EXPECT_FALSE(m.map(0x01000000, 0, std::make_unique<Register>()));
    EXPECT_TRUE(m.map(0xFFFFFFFF, 1, std::make_unique<Register>()));

    Pc pc{m};
    pc.hwAddress(0x00800010);
    EXPECT_EQ(pc.hwRead(), 0x42);
    EXPECT_EQ(reg->lastOffset, 0x10u);
    pc.hwWrite(0x99);
    EXPECT_EQ(reg->lastOffset, 0x11u);
    EXPECT_EQ(reg->value, 0x99);
    std::uint32_t offset = 0;
    EXPECT_EQ(m.deviceAt(0x008000FF, offset), reg);
    EXPECT_EQ(offset, 0xFFu);
    EXPECT_EQ(m.deviceAt(0x00800100, offset), nullptr);
}

TEST(ModelXsvTest, PortFaults) {
    auto make = [](auto set) {
        ModelOptions o = optionsFor(ModelBoard::Xsv300);
        set(o);
        return std::make_unique<BoardModel>(o);
    };

    // No board: every register reads 0xFF, nothing reaches the bus.
    {
        auto m = make([](ModelOptions& o) { o.noBoard = true; });
        Pc pc{*m};
        pc.hwAddress(0);
        pc.hwWrite(0x12);
        for (std::uint32_t r = 0; r < 5; ++r) EXPECT_EQ(m->readRegister(r), 0xFF) << r;
        EXPECT_EQ(pc.emuCpld(), 0xFF);
        EXPECT_EQ(m->peek(0), 0x00);
    }
    // No hardware EPP: base+3 and base+4 are dead, the emulated cycles still work.
    {
        auto m = make([](ModelOptions& o) { o.noEpp = true; });
        Pc pc{*m};
        EXPECT_EQ(pc.hwCpld(), 0xFF);
        pc.hwAddress(0x10);
        pc.hwWrite(0x12);
        EXPECT_EQ(m->address(), 0u);
        EXPECT_EQ(m->peek(0), 0x00);
        EXPECT_EQ(pc.status() & 0x01, 0) << "a missing register does not time out";
        EXPECT_EQ(pc.emuCpld(), 0xAB);
        pc.emuAddress(0x10);
        EXPECT_TRUE(pc.emuWrite(0x34));
        EXPECT_EQ(m->peek(0x10), 0x34);
    }
    // Wait line dead: emulated strobes never see bit 7 fall, though the board takes the
    // bytes; hardware cycles time out (0xFF, timeout flag once).
    {
        auto m = make([](ModelOptions& o) { o.noWait = true; });
        Pc pc{*m};
        pc.emuAddress(0x20);
        EXPECT_FALSE(pc.emuWrite(0x56));
        EXPECT_EQ(m->peek(0x20), 0x56);
        pc.emuAddress(0x20);
        bool answered = true;
        EXPECT_EQ(pc.emuRead(&answered), 0x56);
        EXPECT_FALSE(answered);
        EXPECT_EQ(pc.hwCpld(), 0xFF);
        EXPECT_EQ(pc.status() & 0x01, 0x01);
        EXPECT_EQ(pc.status() & 0x01, 0x00) << "the flag clears once read";
        pc.hwWrite(0x77);
        EXPECT_EQ(pc.status() & 0x01, 0x01);
    }
    // Timeout flag stuck.
    {
        auto m = make([](ModelOptions& o) { o.eppTimeout = true; });
        Pc pc{*m};
        EXPECT_EQ(pc.hwCpld(), 0xAB);
        EXPECT_EQ(pc.status() & 0x01, 0x01);
        EXPECT_EQ(pc.status() & 0x01, 0x01);
    }
}

TEST(ModelXsvTest, XsbCommandsDrawNoAnswer) {
    // The XSB attempt of a detection on an XSV: the status register shows bit 3 set.
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    Pc pc{m};
    pc.data(0x0F);
    EXPECT_EQ(pc.status() & 0x08, 0x08);
}

TEST(ModelCountersTest, CountsEveryAccessByKind) {
    BoardModel m(optionsFor(ModelBoard::Xsv300));
    Pc pc{m};
    pc.emuAddress(0x100);  // 4 x (control, data, control, control)
    pc.emuWrite(1);        // control, status, data, control, control
    pc.hwCpld();
    std::uint8_t buf[8];
    m.readBlock(4, buf, 8, true);
    m.readRegister(7);  // not a port register: not counted
    const ModelCounters& c = m.counters();
    EXPECT_EQ(c.writes[2], 4u * 3u + 3u);
    EXPECT_EQ(c.writes[0], 4u + 1u);
    EXPECT_EQ(c.reads[1], 1u);
    EXPECT_EQ(c.reads[3], 1u);
    EXPECT_EQ(c.blockReads32, 1u);
    EXPECT_EQ(c.blockBytesRead, 8u);
    EXPECT_EQ(c.singleAccesses(), 4u * 4u + 5u + 1u);
    EXPECT_EQ(c.blockCalls(), 1u);
    m.resetCounters();
    EXPECT_EQ(m.counters().singleAccesses(), 0u);
}

}  // namespace
}  // namespace vorn
