// IPC frames as a peer process sends them: any datagram is received as a frame or refused with
// IpcError (malformed), and a received frame sent again arrives unchanged.
#include "Platform/ipc/IpcError.hpp"
#include "Platform/ipc/Wire.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "fuzz/PropertyListCompare.hpp"

#include <sys/socket.h>
#include <unistd.h>

using namespace platform::ipc;

namespace {

struct SocketPair {
    int ends[2] = {-1, -1};
    SocketPair() {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
            fuzz::broken("a socket pair can be made");
        wire::sizeBuffers(ends[0]);
        wire::sizeBuffers(ends[1]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static SocketPair pair;
    if (size == 0 || size > wire::maximumFrame)
        return 0; // an empty datagram reads as the peer closing; larger ones are cut short
    if (::send(pair.ends[0], bytes, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        fuzz::broken("the frame is sent whole");
    std::optional<wire::Frame> frame;
    try {
        frame = wire::receive(pair.ends[1]);
    } catch (const IpcError& error) {
        fuzz::check(error.code() == IpcError::Code::malformed, "a bad frame is malformed");
        return 0;
    }
    fuzz::check(frame.has_value(), "a sent frame is received");
    try {
        wire::send(pair.ends[1], *frame);
    } catch (const IpcError& error) {
        // A body this side cannot encode again (a date out of range) is refused, never sent.
        fuzz::check(error.code() == IpcError::Code::malformed, "a frame that cannot be sent is malformed");
        return 0;
    }
    const auto again = wire::receive(pair.ends[0]);
    fuzz::check(again && again->kind == frame->kind && again->id == frame->id &&
                    fuzz::sameValues(again->message.body, frame->message.body) &&
                    again->errorCode == frame->errorCode && again->errorText == frame->errorText,
                "a frame sent again arrives unchanged");
    return 0;
}
