// --port replay:FILE: a port backend that answers every access from a recording made with
// --trace. Reads give the recorded values, writes and block lengths are compared with the
// recorded ones, access by access, so an emulated wait polls exactly as often as it did. The
// first access that differs (or one past the recording's end) ends the run with what the
// recording holds and what was asked; a run that ends before the recording does is a failed
// check. Both slots of a link play back one shared recording.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/ports/PortBackend.h"

namespace vorn {

class Replay;

bool isReplaySpec(const std::string& spec);
// The recording's file name in a replay setting.
std::string replayPath(const std::string& spec);

// Reads and checks the recording a replay setting names (also before the run, for --port):
// false with error naming the file and, for a line that is not valid, its line.
bool checkReplaySpec(const std::string& spec, std::string& error);

class ReplayPort final : public PortBackend {
public:
    ReplayPort(std::shared_ptr<Replay> replay, bool portInstructions, std::uint32_t base);
    ~ReplayPort() override;

    std::uint8_t read8(std::uint32_t port) override;
    void write8(std::uint32_t port, std::uint8_t value) override;
    void readBlock8(std::uint32_t port, std::uint8_t* data, std::uint32_t count) override;
    void writeBlock8(std::uint32_t port, const std::uint8_t* data, std::uint32_t count) override;
    void readBlock32(std::uint32_t port, std::uint8_t* data, std::uint32_t words) override;
    void writeBlock32(std::uint32_t port, const std::uint8_t* data, std::uint32_t words) override;

private:
    std::shared_ptr<Replay> replay_;
    bool direct_;
    std::uint32_t base_;
};

// The replay of spec, shared by both slots while either holds it; nullptr with error set when
// the recording cannot be read or is not valid.
std::shared_ptr<Replay> openSharedReplay(const std::string& spec, std::string& error);

// At the end of a run on a replay: a recording not played to its end is said on stderr and
// counted as a failed check (once; not after a replay that already ended the run).
void checkReplayEnded(const std::string& spec);

}  // namespace vorn
