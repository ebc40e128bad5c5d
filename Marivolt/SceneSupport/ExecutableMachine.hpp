#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace marivolt {

// ELF machine numbers (the header's e_machine field).
constexpr std::uint16_t elfMachineX86_64 = 62;
constexpr std::uint16_t elfMachineAArch64 = 183;

// The machine of this build's own code.
std::uint16_t hostElfMachine();

// The machine of an executable ELF file: a regular file this user may execute whose header
// says ELF, a known class and byte order, and an executable or position-independent image.
// Nothing for any other file.
std::optional<std::uint16_t> executableElfMachine(const std::filesystem::path& file);

} // namespace marivolt
