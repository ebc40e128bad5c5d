#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace marivolt {

// Where the running application bundle lies, as far as playing wallpapers is concerned: a
// normal, writable place, or somewhere it should be moved from. File URLs are paths here.
class ApplicationLocation {
public:
    enum class Kind { translocated, runnable, readOnlyVolume };

    // The system runs the bundle from a randomised read-only copy; `original` is where the
    // bundle really lies, when that is known.
    static ApplicationLocation translocated(std::optional<std::filesystem::path> original) {
        return ApplicationLocation(Kind::translocated, std::move(original));
    }
    static ApplicationLocation runnable() { return ApplicationLocation(Kind::runnable, std::nullopt); }
    static ApplicationLocation readOnlyVolume() {
        return ApplicationLocation(Kind::readOnlyVolume, std::nullopt);
    }

    Kind kind() const { return kind_; }
    const std::optional<std::filesystem::path>& original() const { return original_; }

    // Equal kinds; two translocated values also need equal originals (both absent, or the same path).
    bool operator==(const ApplicationLocation&) const = default;

    // Everything but `runnable` asks for a move.
    bool needsMove() const { return kind_ != Kind::runnable; }
    // "translocated", "runnable" or "read_only_volume", for log lines.
    std::string logName() const;

    // Classifies the bundle at `bundleURL`. Never fails: anything that cannot be read counts as
    // runnable. This system has no translocation, so the answer is `readOnlyVolume` for a bundle
    // on a file system mounted read-only and `runnable` otherwise.
    static ApplicationLocation detect(const std::filesystem::path& bundleURL);

private:
    ApplicationLocation(Kind kind, std::optional<std::filesystem::path> original)
        : kind_(kind), original_(std::move(original)) {}

    Kind kind_;
    std::optional<std::filesystem::path> original_;
};

// False when either version is absent; otherwise true unless `version` orders before `minimum`
// in a numeric string comparison (digit runs compared as numbers: 1.10 comes after 1.9).
bool isVersion(const std::optional<std::string>& version, const std::optional<std::string>& minimum);

// The system-wide Applications folder ("/Applications" of the other system, mapped under the
// system root here), or "Applications" inside `home`.
std::filesystem::path applicationsFolderURL(bool systemWide, const std::filesystem::path& home);

} // namespace marivolt
