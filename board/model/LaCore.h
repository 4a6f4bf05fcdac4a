// The logic-analyzer core of the model's FPGA design: the identification block with its
// widths, the control/status register, ctr_ced, the trigger and CE value/care registers and
// the sample memory in the upper half of its span. A capture completes a few status reads
// after it is started and fills the memory with a counter that starts at the trigger value.
#pragma once

#include <cstdint>
#include <vector>

#include "board/model/BusDevice.h"

namespace vorn {

struct LaCoreSettings {
    bool marker = true;              // byte 0 holds 'J'
    std::uint32_t memAdrWidth = 9;   // 512 samples; only bits 4-0 reach the identification block
    std::uint32_t dataWidth = 16;    // each width goes into its byte as width - 1, wrapped to 8 bits
    std::uint32_t trigWidth = 16;
    std::uint32_t ceWidth = 8;
    bool captureCompletes = true;    // false: bit 6 of the status never comes
};

class LaCore final : public BusDevice {
public:
    explicit LaCore(const LaCoreSettings& settings);

    // Register offsets.
    static constexpr std::uint32_t kControl = 8;
    static constexpr std::uint32_t kCtrCed = 10;
    static constexpr std::uint32_t kTriggerValue = 16;
    static constexpr std::uint32_t kTriggerCare = 20;
    static constexpr std::uint32_t kCeValue = 32;
    static constexpr std::uint32_t kCeCare = 36;
    static constexpr std::uint32_t kRegisterBytes = 48;

    static constexpr std::uint8_t kDoneBit = 0x40;
    static constexpr std::uint8_t kCtrCedActiveLow = 0x01;
    static constexpr std::uint8_t kCtrCedCeData = 0x04;
    // Status reads after a start until the capture can be complete.
    static constexpr std::uint32_t kCapturePolls = 3;

    std::uint8_t read(std::uint32_t offset) override;
    void write(std::uint32_t offset, std::uint8_t value) override;
    void reset() override;

    // Bytes of address space the core answers: 2^(mem_adr_width + 1) samples' worth of bytes
    // (half of them registers and gap, half samples), at least 128, at most 0x100000.
    std::uint32_t span() const { return span_; }
    std::uint32_t sampleBytes() const { return bytesPerSample_; }
    bool captureDone() const { return done_; }

private:
    std::uint64_t registerPair(std::uint32_t lowOffset) const;  // bits 0-31 at offset, 32-63 at offset + 8
    bool ceConditionMet() const;
    bool canComplete() const;
    void complete();

    LaCoreSettings settings_;
    std::uint8_t id_[8] = {};
    std::uint32_t span_ = 128;
    std::uint32_t bytesPerSample_ = 1;
    std::uint8_t registers_[kRegisterBytes] = {};
    std::vector<std::uint8_t> samples_;  // the upper half of the span
    bool capturing_ = false;
    bool done_ = false;
    std::uint32_t pollsLeft_ = 0;
};

}  // namespace vorn
