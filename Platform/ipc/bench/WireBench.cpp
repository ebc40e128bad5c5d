// One message frame sent and received over a connected SOCK_SEQPACKET pair: the cost of a request
// on a connection without the peer's handler.
#include "Platform/ipc/Wire.hpp"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace platform;

ipc::wire::Frame makeFrame(int keys) {
    ipc::wire::Frame frame;
    frame.kind = ipc::wire::Kind::request;
    frame.id = 42;
    for (int i = 0; i < keys; ++i) {
        frame.message.body["key" + std::to_string(i)] = "value number " + std::to_string(i);
    }
    return frame;
}

void BM_FrameRoundTrip(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair);
    ipc::wire::sizeBuffers(pair[0]);
    ipc::wire::sizeBuffers(pair[1]);
    const auto frame = makeFrame(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ipc::wire::send(pair[0], frame);
        auto received = ipc::wire::receive(pair[1]);
        benchmark::DoNotOptimize(received);
    }
    state.SetItemsProcessed(state.iterations());
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_FrameRoundTrip)->Arg(1)->Arg(16)->Arg(256);

} // namespace
