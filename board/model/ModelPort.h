// The board model behind the PortBackend interface: port numbers become register offsets
// from the base, blocks become the model's block calls. Both backend slots of a link reach
// the same model, so a script that switches eppmode bit 3 keeps talking to one board.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports/EcrPort.h"
#include "board/ports/PortBackend.h"
#include "board/model/BoardModel.h"

namespace vorn {

class ModelPort final : public PortBackend {
public:
    // ecpBase: where the port's ECP range is (its ECR at + 2); kNoEcpBase puts it at base + 400.
    ModelPort(std::shared_ptr<BoardModel> model, std::uint32_t base, std::uint32_t ecpBase = kNoEcpBase)
        : model_(std::move(model)), base_(base), ecpBase_(ecpBase == kNoEcpBase ? base + 0x400u : ecpBase) {}

    std::uint8_t read8(std::uint32_t port) override {
        if (port - ecpBase_ < kEcpSpan) return model_->readEcpRegister(port - ecpBase_);
        return model_->readRegister(port - base_);
    }
    void write8(std::uint32_t port, std::uint8_t value) override {
        if (port - ecpBase_ < kEcpSpan) {
            model_->writeEcpRegister(port - ecpBase_, value);
        } else {
            model_->writeRegister(port - base_, value);
        }
    }
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override {
        model_->readBlock(port - base_, data, count, false);
    }
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override {
        model_->writeBlock(port - base_, data, count, false);
    }
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override {
        model_->readBlock(port - base_, data, words * 4u, true);
    }
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override {
        model_->writeBlock(port - base_, data, words * 4u, true);
    }

    BoardModel& model() { return *model_; }
    const std::shared_ptr<BoardModel>& sharedModel() const { return model_; }

private:
    std::shared_ptr<BoardModel> model_;
    std::uint32_t base_;
    std::uint32_t ecpBase_;
};

// A model as the options describe it, with the design's cores installed.
std::shared_ptr<BoardModel> buildBoardModel(const ModelOptions& options);

// The model a port setting names: the one already open for the same setting while any
// backend still holds it, else a new one. nullptr with error set when the setting is wrong.
std::shared_ptr<BoardModel> openSharedModel(const std::string& spec, std::string& error);

}  // namespace vorn
