// The client side of a port on another machine: the ssh process, the handshake, and the
// requests. Requests whose result nobody needs wait in a queue that goes out with the next
// request that wants an answer (or at settle); a failure of a queued one is reported there,
// and the serving side carries out nothing after it. A lost connection, a serving vorn that
// ended or a port it cannot open ends the run (exit code 255).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/PortFactory.h"
#include "board/remote/RemoteWire.h"
#include "board/remote/SshCommand.h"
#include "platform/Platform.h"

namespace vorn {
class TraceSink;
}

namespace vorn::remote {

class RemoteChannel {
public:
    ~RemoteChannel();
    // Starts ssh and makes the handshake; false with the message (advice after a '\n').
    bool open(const PortSettings& settings, std::string& error);
    // The handshake over a connection already made (to: the serving side's input, from: its
    // output), whose handles the channel owns from here on; there is no program to wait for.
    bool openOver(const PortSettings& settings, int to, int from, std::string& error);

    // A request: begin it, put its fields, then queue it or exchange it for its reply.
    FrameBuilder& begin(Op op);
    void queue();
    // The reply's results, exactly `results` bytes, after what the serving side printed
    // (which is printed here); any other reply ends the run.
    FrameReader exchange(std::size_t results);
    // Ends the run on a reply whose results cannot be (a position past the block).
    [[noreturn]] void badReply();
    // Everything queued is carried out and its failures reported.
    void settle();
    // The normal end: settled, the port given back there, the connection closed.
    void finish();
    // Async-signal-safe: the connection closed; the serving side gives the port back.
    void release();

    std::uint64_t exchanges() const { return exchanges_; }

private:
    bool handshake(const PortSettings& settings, std::string& error);
    [[noreturn]] void lost(const char* what);
    void flush();
    // What the serving side printed and warned, shown here; the trace records into the trace.
    void showRelayed(FrameReader& reply);
    void goodbyeFromSignal();
    void takeTrace(FrameReader& reply);

    RemoteTarget target_;
    std::shared_ptr<TraceSink> trace_;  // --trace: the accesses made there
    platform::PipedProgram program_;
    FrameBuilder queue_;
    std::vector<std::uint8_t> reply_;
    bool queued_ = false;     // requests without a reply went out since the last reply
    volatile bool finished_ = false;
    // No request half built or waiting for its reply: a goodbye can follow what is queued.
    volatile bool idle_ = true;
    std::uint64_t exchanges_ = 0;
};

// The one channel of the run, shared by both port slots; opened by the first that needs it.
std::shared_ptr<RemoteChannel> openSharedChannel(const PortSettings& settings, std::string& error);

}  // namespace vorn::remote
