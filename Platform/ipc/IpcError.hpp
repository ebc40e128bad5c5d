#pragma once

#include <stdexcept>
#include <string>

namespace platform::ipc {

/// The errors of connections, listeners and routes. The code tells what happened; the text is
/// the description callers log or show.
class IpcError : public std::runtime_error {
public:
    enum class Code {
        serviceNotFound,       // no listener serves the name (not registered, not running)
        connectionInvalid,     // the connection was invalidated (by either side) and cannot be used
        connectionInterrupted, // the peer went away while a reply was awaited
        peerRefused,           // the peer failed the connection's requirement
        remoteFailure,         // the peer's handler reported a failure
        routeMismatch,         // the peer serves no route of that name and message and reply types
        malformed,             // a message that cannot be encoded or decoded
    };

    IpcError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}

    Code code() const { return code_; }
    std::string localizedDescription() const { return what(); }

    static const char* codeName(Code code);

private:
    Code code_;
};

inline const char* IpcError::codeName(Code code) {
    switch (code) {
    case Code::serviceNotFound:
        return "serviceNotFound";
    case Code::connectionInvalid:
        return "connectionInvalid";
    case Code::connectionInterrupted:
        return "connectionInterrupted";
    case Code::peerRefused:
        return "peerRefused";
    case Code::remoteFailure:
        return "remoteFailure";
    case Code::routeMismatch:
        return "routeMismatch";
    case Code::malformed:
        return "malformed";
    }
    return "unknown";
}

} // namespace platform::ipc
