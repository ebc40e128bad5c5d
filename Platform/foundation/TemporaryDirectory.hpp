#pragma once

#include <filesystem>
#include <string_view>

namespace platform::foundation {

// A private (0700) folder made under the system's temporary folder ($TMPDIR or /tmp), removed
// with everything in it when the object goes. Movable, not copyable.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "marivolt");
    ~TemporaryDirectory();
    TemporaryDirectory(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / relative
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return path_ / relative; }

private:
    void remove() noexcept;
    std::filesystem::path path_;
};

} // namespace platform::foundation
