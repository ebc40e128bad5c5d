/*
 * Escapes and cuts the text into one local string, then writes it under a mutex held just for the
 * output.
 */
#include "Platform/cloud/server/ServerLog.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform::cloud::server {

namespace {
// Counts input bytes: 4096 control characters still log as 16384.
constexpr std::size_t kMaximumLogged = 4096;
std::mutex logMutex;
} // namespace

void logServerFailure(std::string_view text) {
    std::string line = "marivolt-cloudd: ";
    for (std::size_t i = 0; i < text.size() && i < kMaximumLogged; ++i) {
        // Unsigned, because where char is signed UTF-8 bytes from 0x80 up would be negative and
        // pass the < 0x20 test.
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += static_cast<char>(byte);
        }
    }
    if (text.size() > kMaximumLogged)
        line += "...";
    line += '\n';
    std::lock_guard lock(logMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace platform::cloud::server
