// Software cost of a register access through the PortBackend interface with the board model
// behind it: single reads and writes, whole emulated EPP cycles, XSB nibble bytes and EPP
// blocks, counted per register access. A real access costs about a microsecond; the target
// for ours is under 50 ns. The trace case shows what --trace adds (one write call a line).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "board/BoardLink.h"
#include "board/PortFactory.h"

namespace {

using namespace vorn;

constexpr std::uint32_t kData = kDefaultPortBase + kPortData;
constexpr std::uint32_t kStatus = kDefaultPortBase + kPortStatus;
constexpr std::uint32_t kControl = kDefaultPortBase + kPortControl;
constexpr std::uint32_t kEppAddress = kDefaultPortBase + kPortEppAddress;
constexpr std::uint32_t kEppData = kDefaultPortBase + kPortEppData;

std::unique_ptr<PortBackend> openModel(const char* spec, const char* trace = "") {
    PortSettings s;
    s.spec = spec;
    s.tracePath = trace;
    std::string error;
    auto port = openPortBackend(s, false, error);
    if (!port) std::fprintf(stderr, "%s\n", error.c_str());
    return port;
}

void address(PortBackend& p, std::uint32_t a) {
    for (int i = 0; i < 4; ++i) p.write8(kEppAddress, static_cast<std::uint8_t>(a >> (8 * i)));
}

void BM_StatusRead(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    for (auto _ : state) benchmark::DoNotOptimize(p.read8(kStatus));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_StatusRead);

void BM_ControlWrite(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    std::uint8_t v = 0x04;
    for (auto _ : state) {
        p.write8(kControl, v);
        v ^= 0x20;  // turn the lines around and back: no strobes, no cycles
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ControlWrite);

void BM_HardwareEppDataRead(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    std::uint32_t n = 0;
    for (auto _ : state) {
        if ((++n & 0xFFFFF) == 0) address(p, 0);  // stay inside the RAM
        benchmark::DoNotOptimize(p.read8(kEppData));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HardwareEppDataRead);

// The library's emulated block write, per byte: control 0x07, status, data, control 0x05.
void BM_EmulatedWriteCycle(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    std::uint8_t v = 0;
    std::uint32_t n = 0;
    for (auto _ : state) {
        if ((++n & 0xFFFFF) == 0) address(p, 0);
        p.write8(kControl, 0x07);
        benchmark::DoNotOptimize(p.read8(kStatus));
        p.write8(kData, v++);
        p.write8(kControl, 0x05);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_EmulatedWriteCycle);

// The emulated block read, per byte: control 0x26, status, data, control 0x24.
void BM_EmulatedReadCycle(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    p.write8(kControl, 0x24);
    std::uint32_t n = 0;
    for (auto _ : state) {
        if ((++n & 0xFFFFF) == 0) address(p, 0);
        p.write8(kControl, 0x26);
        benchmark::DoNotOptimize(p.read8(kStatus));
        benchmark::DoNotOptimize(p.read8(kData));
        p.write8(kControl, 0x24);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4);
}
BENCHMARK(BM_EmulatedReadCycle);

// One XSB data byte: two command bytes, each with its busy wait (three status reads).
void BM_XsbByteWrite(benchmark::State& state) {
    auto port = openModel("model:xsb");
    PortBackend& p = *port;
    std::uint8_t b = 0;
    std::int64_t accesses = 0;
    std::uint32_t n = 0;
    auto step = [&](std::uint8_t command) {
        p.write8(kData, command);
        ++accesses;
        for (;;) {
            ++accesses;
            if ((p.read8(kStatus) & 0x08) == 0) break;
        }
    };
    for (auto _ : state) {
        if ((++n & 0xFFFFF) == 0) {
            for (std::uint8_t c : {0x0B, 0x01, 0x03, 0x01, 0x03, 0x01, 0x03, 0x01}) step(c);
        }
        step(static_cast<std::uint8_t>(((b & 0x0F) << 4) + 0x0A));
        step(static_cast<std::uint8_t>(b & 0xF0));
        ++b;
    }
    state.SetItemsProcessed(accesses);
}
BENCHMARK(BM_XsbByteWrite);

// A hardware EPP block: one interface call, per byte inside the model.
void BM_EppBlockRead(benchmark::State& state) {
    auto port = openModel("model:xsv300");
    PortBackend& p = *port;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        address(p, 0);
        p.readBlock8(kEppData, buf.data(), static_cast<std::uint32_t>(buf.size()));
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_EppBlockRead)->Arg(256)->Arg(65536);

void BM_TracedStatusRead(benchmark::State& state) {
    auto port = openModel("model:xsv300", "/dev/null");
    PortBackend& p = *port;
    for (auto _ : state) benchmark::DoNotOptimize(p.read8(kStatus));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TracedStatusRead);

// Whole transfers through the board link on the model: a byte written at an address and one
// read back, per port mode, so the link's own cost (detection check, the protocol its mode
// picks) shows beside the register accesses of the cycles. Items are transfers.
void BM_LinkByteTransfers(benchmark::State& state) {
    const auto mode = static_cast<std::int32_t>(state.range(0));
    BoardLink link;
    link.portSettings.spec = mode >= 16 ? "model:xsb" : "model:xsv300";
    link.portMode = mode;
    link.detectPending = false;
    std::uint32_t a = 0;
    for (auto _ : state) {
        link.writeByteAt(a, static_cast<std::uint8_t>(a));
        benchmark::DoNotOptimize(link.readByteAt(a));
        a = (a + 1) & 0xFFu;
    }
    state.SetItemsProcessed(2 * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_LinkByteTransfers)->Arg(0)->Arg(3)->Arg(8)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
