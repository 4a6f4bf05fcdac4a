// The live transport of simulation mode; see LiveSimulation.h.
#include "board/protocols/LiveSimulation.h"

#include <algorithm>
#include <cstring>

#include "platform/Platform.h"

namespace vorn {

namespace {
constexpr std::size_t kPiece = 1 << 14;
// The simulation passes its answers on one byte at a time. While many more are due (or the
// vector pipe is full), a short pause lets them gather, so neither side spends a system
// call and a wake-up on every byte; a pipe holds far more than a pause's worth.
constexpr std::size_t kGatherBelow = 4096;
constexpr std::uint32_t kGatherMs = 1;
}  // namespace

LiveSimulation::LiveSimulation(int vectorFd, int responseFd) : vectorFd_(vectorFd), responseFd_(responseFd) {
    (void)platform::setNonBlocking(vectorFd_);
}

bool LiveSimulation::takeArrived(bool keep) {
    std::uint8_t piece[kPiece];
    const long n = platform::readSome(responseFd_, piece, sizeof piece);
    if (n <= 0) {
        gone_ = true;
        return false;
    }
    lastArrived_ = static_cast<std::size_t>(n);
    if (keep) {
        // The consumed front is given back before the queue grows.
        if (queueHead_ == queue_.size()) {
            queue_.clear();
            queueHead_ = 0;
        }
        queue_.insert(queue_.end(), piece, piece + n);
    }
    return true;
}

int LiveSimulation::waitLeft() const {
    const std::int64_t deadline = deadline_;
    if (deadline < 0) return -1;
    const std::int64_t left = deadline - platform::steadyMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

void LiveSimulation::endBy(int ms) {
    const std::int64_t deadline = platform::steadyMs() + ms;
    if (deadline_ < 0 || deadline < deadline_) deadline_ = deadline;
}

bool LiveSimulation::send(const std::uint8_t* data, std::size_t length, volatile std::size_t& sent, bool fromSignal) {
    while (sent < length) {
        if (gone_) return false;
        const int wait = waitLeft();
        if (wait == 0) return false;
        // A full queue is not read into: the simulation waits until the reads take it.
        const int responses = fromSignal || queued() < kQueueLimit ? responseFd_ : -1;
        platform::PipeReady ready;
        if (!platform::waitPipes(vectorFd_, responses, wait, ready)) {
            if (waitLeft() != 0) gone_ = true;
            return false;
        }
        if (ready.readable && !takeArrived(!fromSignal)) return false;
        if (!ready.writable) {
            if (ready.readable) platform::sleepMs(kGatherMs);
            continue;
        }
        const bool held = fromSignal || platform::blockEndSignals();
        const std::size_t from = sent;
        const long n = platform::writeSome(vectorFd_, data + from, length - from);
        if (n > 0) sent = from + static_cast<std::size_t>(n);
        if (!held) platform::unblockEndSignals();
        if (n < 0) {
            gone_ = true;
            return false;
        }
    }
    return true;
}

bool LiveSimulation::receive(std::uint8_t* data, std::size_t count, std::size_t& got) {
    got = 0;
    while (got < count) {
        const std::size_t queuedNow = queued();
        if (queuedNow > 0) {
            const std::size_t n = std::min(queuedNow, count - got);
            std::memcpy(data + got, queue_.data() + queueHead_, n);
            queueHead_ += n;
            got += n;
            continue;
        }
        if (gone_ || responseFd_ < 0) return false;
        const int wait = waitLeft();
        if (wait == 0) return false;
        platform::PipeReady ready;
        if (!platform::waitPipes(-1, responseFd_, wait, ready)) {
            if (waitLeft() != 0) gone_ = true;
            return false;
        }
        if (ready.readable && !takeArrived(true)) return false;
        if (count - got > kGatherBelow && lastArrived_ < kGatherBelow) platform::sleepMs(kGatherMs);
    }
    return true;
}

void LiveSimulation::drain(int boundMs) {
    if (boundMs >= 0) endBy(boundMs);
    while (!gone_ && responseFd_ >= 0) {
        const int wait = waitLeft();
        if (wait == 0) return;
        platform::PipeReady ready;
        if (!platform::waitPipes(-1, responseFd_, wait, ready)) return;
        if (ready.readable) (void)takeArrived(false);
    }
}

}  // namespace vorn
