// A backend around another that passes every access on: the base of the wrappers that change
// one thing (the ECR's mode around the run, a test's view of who owns the registers).
#pragma once

#include <memory>

#include "board/ports/PortBackend.h"

namespace vorn {

class ForwardingPort : public PortBackend {
public:
    explicit ForwardingPort(std::unique_ptr<PortBackend> inner) : inner_(std::move(inner)) {}

    std::uint8_t read8(std::uint32_t port) override { return inner_->read8(port); }
    void write8(std::uint32_t port, std::uint8_t value) override { inner_->write8(port, value); }
    void readBlock8(std::uint32_t p, std::uint8_t* d, std::uint32_t n) override { inner_->readBlock8(p, d, n); }
    void writeBlock8(std::uint32_t p, const std::uint8_t* d, std::uint32_t n) override { inner_->writeBlock8(p, d, n); }
    void readBlock32(std::uint32_t p, std::uint8_t* d, std::uint32_t n) override { inner_->readBlock32(p, d, n); }
    void writeBlock32(std::uint32_t p, const std::uint8_t* d, std::uint32_t n) override { inner_->writeBlock32(p, d, n); }
    void release() override { inner_->release(); }
    bool ownsRegisters() const override { return inner_->ownsRegisters(); }

protected:
    PortBackend& inner() { return *inner_; }

private:
    std::unique_ptr<PortBackend> inner_;
};

}  // namespace vorn
