#pragma once

#include "Platform/foundation/Data.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::cloud::server {

// Seals cursor texts with HMAC-SHA-256 under a key the server makes on its first start and keeps
// in its folder (0600), so a cursor survives a restart and nobody else can make or alter one.
// A sealed text is "<base64url payload>.<base64url tag>".
class CursorSeal {
public:
    // Reads "<folder>/cursor-key", or makes it (32 random bytes) when there is none. Throws
    // std::runtime_error when the key cannot be read or made.
    explicit CursorSeal(const std::filesystem::path& folder);
    // A seal over a given key (tests and the fuzz target).
    explicit CursorSeal(foundation::Data key) : key_(std::move(key)) {}

    std::string seal(std::string_view payload) const;
    // The payload, or nullopt when the text is malformed or its tag does not match.
    std::optional<std::string> open(std::string_view sealed) const;

private:
    foundation::Data tag(std::string_view payload) const;
    foundation::Data key_;
};

} // namespace platform::cloud::server
