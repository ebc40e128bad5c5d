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

// A TemporaryDirectory ("<prefix>.held.XXXXXX") that its process holds (a lock on the folder)
// for as long as the object lives. It goes when the object goes; at the process's normal end (main returning, `exit`) if
// the object is still alive then, as one held by an object never destroyed is; and, when the
// process ended otherwise (killed, crashed), at the next HeldTemporaryDirectory of the same
// prefix that this user makes under the same temporary folder, which removes every folder of
// that prefix that no process holds. Movable, not copyable.
class HeldTemporaryDirectory {
public:
    explicit HeldTemporaryDirectory(std::string_view prefix);
    ~HeldTemporaryDirectory();
    HeldTemporaryDirectory(HeldTemporaryDirectory&& other) noexcept;
    HeldTemporaryDirectory& operator=(HeldTemporaryDirectory&& other) noexcept;
    HeldTemporaryDirectory(const HeldTemporaryDirectory&) = delete;
    HeldTemporaryDirectory& operator=(const HeldTemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::filesystem::path& relative) const { return folder_ / relative; }

private:
    void release() noexcept;
    TemporaryDirectory folder_;
    int lock_ = -1;
};

} // namespace platform::foundation
