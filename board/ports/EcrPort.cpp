// Probing the ECR, switching it to EPP and back.
#include "board/ports/EcrPort.h"

#include "board/ports/ForwardingPort.h"

namespace vorn {
namespace {

constexpr std::uint8_t kFifoBits = 0x03;    // bit 0 FIFO empty, bit 1 FIFO full (read-only)
constexpr std::uint8_t kFifoEmpty = 0x01;
constexpr std::uint8_t kModeShift = 5;
constexpr std::uint8_t kModePs2 = 1;
// PS/2 mode with the error and service interrupts off, and the empty bit it must show.
constexpr std::uint8_t kTestValue = 0x34;
constexpr std::uint8_t kTestAnswer = 0x35;
// Bit 0 of the control register is the board's write line: changing it alone starts no cycle.
constexpr std::uint8_t kProbeBit = 0x01;

std::uint8_t modeOf(std::uint8_t ecr) { return static_cast<std::uint8_t>(ecr >> kModeShift); }

// Only modes 0 and 1 may be left for any other: a change between two others goes through PS/2.
void setMode(PortBackend& port, std::uint32_t ecr, std::uint8_t from, std::uint8_t value) {
    const std::uint8_t to = modeOf(value);
    if (to == modeOf(from)) return;
    if (modeOf(from) > kModePs2 && to > kModePs2) {
        port.write8(ecr, static_cast<std::uint8_t>((kModePs2 << kModeShift) | (from & 0x1Cu)));
    }
    port.write8(ecr, value);
}

class EcrPort final : public ForwardingPort {
public:
    EcrPort(std::unique_ptr<PortBackend> inner, std::uint32_t ecr, std::uint8_t found)
        : ForwardingPort(std::move(inner)), ecr_(ecr), found_(found) {
        setMode(this->inner(), ecr_, found_, epp());
    }
    ~EcrPort() override { release(); }

    void release() override {
        if (!restored_) {
            restored_ = true;
            setMode(inner(), ecr_, epp(), found_);
        }
        ForwardingPort::release();
    }

private:
    // EPP mode with the other bits as they were found.
    std::uint8_t epp() const { return static_cast<std::uint8_t>((kEcrModeEpp << kModeShift) | (found_ & 0x1Cu)); }

    std::uint32_t ecr_;
    std::uint8_t found_;
    volatile bool restored_ = false;
};

}  // namespace

bool probeEcr(PortBackend& port, std::uint32_t ecr, std::uint32_t control) {
    const std::uint8_t first = port.read8(ecr);
    const std::uint8_t ctl = port.read8(control);
    if ((first & kProbeBit) == (ctl & kProbeBit)) {
        // Maybe the control register again, through an alias: does it follow a change there?
        port.write8(control, static_cast<std::uint8_t>(ctl ^ kProbeBit));
        const bool follows = ((port.read8(ecr) ^ port.read8(control)) & kProbeBit) == 0;
        port.write8(control, ctl);
        if (follows) return false;
    }
    if ((first & kFifoBits) != kFifoEmpty) return false;
    port.write8(ecr, kTestValue);
    const bool answers = port.read8(ecr) == kTestAnswer;
    port.write8(ecr, first);
    return answers;
}

std::unique_ptr<PortBackend> withEcr(std::unique_ptr<PortBackend> port, std::uint32_t ecpBase, std::uint32_t base,
                                     bool& found) {
    found = false;
    if (ecpBase == kNoEcpBase) return port;
    const std::uint32_t ecr = ecpBase + kEcrOffset;
    if (!probeEcr(*port, ecr, base + kPortControl)) return port;
    found = true;
    const std::uint8_t mode = port->read8(ecr);
    return std::make_unique<EcrPort>(std::move(port), ecr, mode);
}

}  // namespace vorn
