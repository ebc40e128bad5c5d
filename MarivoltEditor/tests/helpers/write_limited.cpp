// Encodes a clip and writes its movie under a file-size limit (RLIMIT_FSIZE), so the writer fails
// part of the way through. Prints what the write ended with:
//   write_limited <source> <movie> <limit bytes>
//   -> "error=<description>", "encoderCode=<code or none>", "movieExists=<0|1>"

#include "MarivoltEditor/VideoEncoder/MarivoltVideoEncoder.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>

namespace {

template <class T> bool finish(platform::core::Task<T> task) {
    auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
    if (!handle.wait(std::chrono::seconds(120))) {
        return false;
    }
    handle.result();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: write_limited <source> <movie> <limit bytes>\n");
        return 2;
    }
    marivolt::EncoderSettings settings;
    settings.compression.preset = "ultrafast";
    settings.compression.threads = 2;
    auto encoder = marivolt::MarivoltVideoEncoder::make(platform::core::defaultClock(), settings);
    auto asset = platform::media::URLAsset::make(argv[1]);
    if (!finish(encoder->analyzeSourceAsset(asset))) {
        return 3;
    }
    auto track = asset->tracks(platform::media::MediaType::video).at(0);
    encoder->setupAdaptiveVideoToolbox();
    finish(encoder->processInputVideoAsync(asset, track));
    finish(encoder->waitForEncodingCompletionAsync());

    // Past the limit a write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(std::strtoull(argv[3], nullptr, 10));
    setrlimit(RLIMIT_FSIZE, &limit);
    std::exception_ptr failure;
    try {
        finish(encoder->writeToFile(argv[2]));
    } catch (...) {
        failure = std::current_exception();
    }
    auto code = marivolt::encoderErrorCode(failure);
    std::printf("error=%s\n", failure ? marivolt::localizedDescription(failure).c_str() : "");
    std::printf("encoderCode=%s\n", code ? std::to_string(*code).c_str() : "none");
    std::printf("movieExists=%d\n", std::filesystem::exists(argv[2]) ? 1 : 0);
    return 0;
}
