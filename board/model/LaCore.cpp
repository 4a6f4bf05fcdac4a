// The model's logic-analyzer core. Its probes see a free-running counter and its CE inputs
// are tied low, so a capture gated by CE data (ctr_ced bit 2) only completes when the CE
// value and care registers accept all-low inputs (or all-high with active_low): that is the
// stall la_read's fall-back to ctr_ced 0x20 gets out of.
#include "board/model/LaCore.h"

#include <algorithm>

namespace vorn {
namespace {

constexpr std::uint32_t kMinSpan = 128;
// The largest span a valid identification block gives: 2^17 samples of 64 bits.
constexpr std::uint32_t kMaxSpan = 0x100000;

std::uint64_t widthMask(std::uint32_t bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1u; }

}  // namespace

LaCore::LaCore(const LaCoreSettings& settings) : settings_(settings) {
    const std::uint32_t memField = settings.memAdrWidth & 0x1Fu;
    id_[0] = settings.marker ? static_cast<std::uint8_t>('J') : 0x00;
    id_[1] = static_cast<std::uint8_t>(memField);
    id_[2] = static_cast<std::uint8_t>(settings.dataWidth - 1u);
    id_[3] = static_cast<std::uint8_t>(settings.trigWidth - 1u);
    id_[4] = static_cast<std::uint8_t>(settings.ceWidth - 1u);
    bytesPerSample_ = std::clamp<std::uint32_t>((settings.dataWidth + 7u) / 8u, 1u, 8u);
    // memField is at most 31, so the shift stays inside 64 bits.
    const std::uint64_t span = (std::uint64_t{1} << (memField + 1u)) * bytesPerSample_;
    span_ = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(span, kMinSpan, kMaxSpan));
    samples_.assign(span_ - span_ / 2u, 0);
}

std::uint8_t LaCore::read(std::uint32_t offset) {
    if (offset < sizeof id_) return id_[offset];
    if (offset == kControl) {
        // Every status read is a clock of the capture's progress.
        if (capturing_ && !done_) {
            if (pollsLeft_ > 0) --pollsLeft_;
            if (pollsLeft_ == 0 && canComplete()) complete();
        }
        const std::uint8_t control = registers_[kControl] & static_cast<std::uint8_t>(~kDoneBit);
        return static_cast<std::uint8_t>(control | (done_ ? kDoneBit : 0));
    }
    if (offset < kRegisterBytes) return registers_[offset];
    if (offset >= span_ / 2u && offset < span_) return samples_[offset - span_ / 2u];
    return 0x00;
}

void LaCore::write(std::uint32_t offset, std::uint8_t value) {
    if (offset < sizeof id_ || offset >= kRegisterBytes) return;  // identification and samples are read-only
    registers_[offset] = value;
    if (offset == kControl) {
        capturing_ = true;
        done_ = false;
        pollsLeft_ = kCapturePolls;
    }
}

void LaCore::reset() {
    std::fill(std::begin(registers_), std::end(registers_), std::uint8_t{0});
    std::fill(samples_.begin(), samples_.end(), std::uint8_t{0});
    capturing_ = false;
    done_ = false;
    pollsLeft_ = 0;
}

std::uint64_t LaCore::registerPair(std::uint32_t lowOffset) const {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        v |= std::uint64_t{registers_[lowOffset + i]} << (8u * i);
        v |= std::uint64_t{registers_[lowOffset + 8u + i]} << (8u * i + 32u);
    }
    return v;
}

bool LaCore::ceConditionMet() const {
    const std::uint64_t lines = (registers_[kCtrCed] & kCtrCedActiveLow) != 0 ? ~std::uint64_t{0} : 0;
    const std::uint64_t care = registerPair(kCeCare) & widthMask(settings_.ceWidth);
    return ((lines ^ registerPair(kCeValue)) & care) == 0;
}

bool LaCore::canComplete() const {
    if (!settings_.captureCompletes) return false;
    return (registers_[kCtrCed] & kCtrCedCeData) == 0 || ceConditionMet();
}

void LaCore::complete() {
    // The first sample is where the trigger fired: the counter at the trigger value.
    const std::uint64_t mask = widthMask(bytesPerSample_ * 8u);
    std::uint64_t value = registerPair(kTriggerValue) & registerPair(kTriggerCare) & mask;
    for (std::size_t at = 0; at + bytesPerSample_ <= samples_.size(); at += bytesPerSample_) {
        for (std::uint32_t b = 0; b < bytesPerSample_; ++b) {
            samples_[at + b] = static_cast<std::uint8_t>(value >> (8u * b));
        }
        value = (value + 1u) & mask;
    }
    done_ = true;
}

}  // namespace vorn
