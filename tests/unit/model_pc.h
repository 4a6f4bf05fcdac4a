// The PC side of the board's cycles, written from the protocol descriptions, for driving the
// board model in its own tests without the board link.
#pragma once

#include <cstdint>
#include <vector>

#include "board/model/BoardModel.h"

namespace vorn::modeltest {

inline ModelOptions optionsFor(ModelBoard board) {
    ModelOptions o;
    o.board = board;
    return o;
}

struct Pc {
    BoardModel& m;

    void control(std::uint8_t v) { m.writeRegister(2, v); }
    void data(std::uint8_t v) { m.writeRegister(0, v); }
    std::uint8_t dataIn() { return m.readRegister(0); }
    std::uint8_t status() { return m.readRegister(1); }

    // Hardware EPP.
    void hwAddress(std::uint32_t a) {
        for (int i = 0; i < 4; ++i) m.writeRegister(3, static_cast<std::uint8_t>(a >> (8 * i)));
    }
    std::uint8_t hwCpld() { return m.readRegister(3); }
    void hwWrite(std::uint8_t v) { m.writeRegister(4, v); }
    std::uint8_t hwRead() { return m.readRegister(4); }

    // Emulated EPP; writes return whether the wait line answered.
    void emuAddress(std::uint32_t a) {
        for (int i = 0; i < 4; ++i) {
            control(0x0D);
            data(static_cast<std::uint8_t>(a >> (8 * i)));
            control(0x05);
            control(0x04);
        }
    }
    bool emuWrite(std::uint8_t v) {
        control(0x07);
        bool answered = (status() & 0x80) == 0;
        data(v);
        control(0x05);
        control(0x04);
        return answered;
    }
    std::uint8_t emuRead(bool* answered = nullptr) {
        control(0x24);
        dataIn();
        control(0x26);
        bool ok = (status() & 0x80) == 0;
        if (answered != nullptr) *answered = ok;
        std::uint8_t v = dataIn();
        control(0x24);
        control(0x04);
        return v;
    }
    std::uint8_t emuCpld() {
        control(0x24);
        dataIn();
        control(0x2C);
        std::uint8_t v = dataIn();
        control(0x24);
        control(0x04);
        return v;
    }

    // XSB nibble protocol. wait() returns the reply, or -1 when busy never clears.
    int wait() {
        for (int i = 0; i <= 10000; ++i) {
            std::uint8_t s = status();
            if ((s & 0x08) == 0) return (s >> 4) & 3;
        }
        return -1;
    }
    void xsbAddress(std::uint32_t a) {
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b = static_cast<std::uint8_t>(a >> (8 * i));
            data(static_cast<std::uint8_t>(((b & 0x0F) << 4) + (i == 0 ? 0x0B : 0x03)));
            wait();
            data(static_cast<std::uint8_t>((b & 0xF0) + 0x01));
            wait();
        }
    }
    // true when both replies echoed the byte's bits as a correct board does.
    bool xsbWrite(std::uint8_t b) {
        data(static_cast<std::uint8_t>(((b & 0x0F) << 4) + 0x0A));
        if (wait() != ((b >> 2) & 3)) return false;
        data(static_cast<std::uint8_t>(b & 0xF0));
        return wait() == ((b >> 6) & 3);
    }
    std::uint8_t xsbRead() {
        const std::uint8_t steps[4] = {0x0E, 0x04, 0x06, 0x04};
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            data(steps[i]);
            v |= static_cast<std::uint32_t>(wait() & 3) << (2 * i);
        }
        return static_cast<std::uint8_t>(v);
    }
    std::uint8_t xsbStatus() {
        const std::uint8_t steps[4] = {0x0F, 0x15, 0x27, 0x35};
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            data(steps[i]);
            v |= static_cast<std::uint32_t>((status() >> 4) & 3) << (2 * i);
        }
        return static_cast<std::uint8_t>(v);
    }
    // Returns bit 4 of the status register read after the sequence.
    bool xsbProgram(bool level) {
        std::uint8_t b = level ? 0x9F : 0x1F;
        const std::uint8_t seq[7] = {b,
                                     b,
                                     static_cast<std::uint8_t>(b ^ 2),
                                     b,
                                     static_cast<std::uint8_t>(b ^ 2),
                                     static_cast<std::uint8_t>(b & 0xF7),
                                     static_cast<std::uint8_t>((b & 0xF7) ^ 2)};
        for (std::uint8_t c : seq) data(c);
        return (status() & 0x10) != 0;
    }

    // Whatever the board is, the way its link reaches it.
    std::uint8_t cpld() { return m.isXsb() ? xsbStatus() : hwCpld(); }
    void address(std::uint32_t a) {
        if (m.isXsb()) {
            xsbAddress(a);
        } else {
            hwAddress(a);
        }
    }
    bool write(std::uint8_t v) {
        if (m.isXsb()) return xsbWrite(v);
        hwWrite(v);
        return true;
    }
    std::uint8_t read() { return m.isXsb() ? xsbRead() : hwRead(); }
    void program(bool level) {
        if (m.isXsb()) {
            xsbProgram(level);
        } else {
            control(level ? 0x04 : 0x00);
        }
    }
};

// A configuration stream of the given length that an FPGA accepts: leading 0xFF bytes, the
// synchronisation word, then data.
inline std::vector<std::uint8_t> bitstream(std::uint32_t length, bool withSync = true) {
    std::vector<std::uint8_t> s(length, 0);
    for (std::uint32_t i = 0; i < length; ++i) s[i] = static_cast<std::uint8_t>(i * 7u + (i >> 8) * 5u + 3u);
    for (std::uint32_t i = 0; i < 16 && i < length; ++i) s[i] = 0xFF;
    if (withSync && length >= 20) {
        s[16] = 0x55;
        s[17] = 0x99;
        s[18] = 0xAA;
        s[19] = 0x66;
    }
    return s;
}

}  // namespace vorn::modeltest
