#pragma once

// What the fuzz targets share: the input as our byte and text types, and the way a target reports
// a broken invariant (an abort, which libFuzzer keeps as a crash with its input).

#include "Platform/foundation/Data.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace fuzz {

inline platform::foundation::Data data(const std::uint8_t* bytes, std::size_t size) {
    return platform::foundation::Data(bytes, size);
}

inline std::string_view text(const std::uint8_t* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

// Replaces a file's contents (no sync: the file is thrown away with the run).
inline void writeFile(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

[[noreturn]] inline void broken(const char* invariant) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", invariant);
    std::abort();
}

inline void check(bool holds, const char* invariant) {
    if (!holds)
        broken(invariant);
}

} // namespace fuzz
