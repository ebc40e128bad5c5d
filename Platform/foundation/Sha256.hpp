#pragma once

#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

// SHA-256 over OpenSSL's EVP interface. Incremental: update() any number of times, then
// finalize() once (later updates or finalize calls throw std::logic_error).
class Sha256 {
public:
    static constexpr std::size_t kDigestSize = 32;

    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* bytes, std::size_t count);
    void update(std::string_view text) { update(text.data(), text.size()); }
    void update(const Data& data) { update(data.data(), data.size()); }
    Data finalize();

    static Data hash(const void* bytes, std::size_t count);
    static Data hash(std::string_view text) { return hash(text.data(), text.size()); }
    static Data hash(const Data& data) { return hash(data.data(), data.size()); }
    // Reads the file in chunks; throws std::system_error when it cannot be opened or read.
    static Data hashFile(const std::filesystem::path& path);

    // The digest as 64 lower-case hex digits or as standard base64.
    static std::string hex(const Data& data) { return hash(data).hexString(); }
    static std::string hex(std::string_view text) { return hash(text).hexString(); }
    static std::string base64(const Data& data) { return hash(data).base64EncodedString(); }
    static std::string base64(std::string_view text) { return hash(text).base64EncodedString(); }

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::foundation
