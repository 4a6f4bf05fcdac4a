// The live co-simulation link: vorn.tst and vorn.out are named pipes to a simulation running
// at the same time (hdl/run-sim --live), so each read is answered before the script goes on.
// The records and their bytes are those of the two-pass flow; only the transport differs.
// Sending never waits on a full vector pipe alone: whatever responses arrive meanwhile are
// taken and queued, so a block of any size flows both ways without a deadlock. A simulation
// that has gone shows as the end of vorn.out, or as a vorn.tst nobody reads any more. The
// same transport carries the records into a vector pipe that is not live (no response pipe):
// its writes never wait with the end signals held either.
//
// Bounds: answers queued ahead of the reads that take them stop being read at kQueueLimit (the
// simulation then waits, as a full pipe makes it); once endBy has set a deadline (the end after
// a signal), no wait goes past it. Every other wait ends when a signal's handler ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn {

class LiveSimulation {
public:
    // More than any run asks ahead: the largest block a read takes is 8 MB.
    static constexpr std::size_t kQueueLimit = std::size_t{16} << 20;

    // vectorFd is made non-blocking here; both handles stay owned by the caller. responseFd
    // -1: a vector pipe without live answers.
    LiveSimulation(int vectorFd, int responseFd);

    // Sends data[sent .. length), advancing sent as bytes go out. Each write is made with the
    // end signals held, so a signal handler that sends the same buffer goes on exactly where
    // this stopped. Responses arriving meanwhile are queued (fromSignal: dropped, nothing is
    // allocated). False when the simulation has gone.
    bool send(const std::uint8_t* data, std::size_t length, volatile std::size_t& sent, bool fromSignal);

    // The next count response bytes, in order. False when the simulation ended first; got
    // tells how many came.
    bool receive(std::uint8_t* data, std::size_t count, std::size_t& got);

    // After the end marker: takes what the simulation still writes until it closes vorn.out,
    // at most boundMs (-1: until then), so it can finish its records and end by itself.
    void drain(int boundMs);

    // From now on no wait lasts past steadyMs() + ms; one that would is given up (false).
    void endBy(int ms);

    bool gone() const { return gone_; }
    std::size_t queued() const { return queue_.size() - queueHead_; }

private:
    // Reads what is there into the queue, or drops it; false at the end of vorn.out.
    bool takeArrived(bool keep);

    int vectorFd_;
    int responseFd_;
    std::vector<std::uint8_t> queue_;
    std::size_t queueHead_ = 0;
    std::size_t lastArrived_ = 0;  // bytes the last read took
    volatile bool gone_ = false;
    volatile std::int64_t deadline_ = -1;  // steadyMs() value, -1: none

    // The wait for waitPipes: -1 without a deadline, else what is left of it (0: none left).
    int waitLeft() const;
};

}  // namespace vorn
