#include "MarivoltKit/Application/ApplicationLocation.hpp"

#include "Platform/foundation/Paths.hpp"

#include <sys/statvfs.h>

namespace marivolt {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// <0, 0 or >0 as `a` orders before, with or after `b`, digit runs compared by value.
int numericCompare(const std::string& a, const std::string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei])) {
                ++ei;
            }
            while (ej < b.size() && isDigit(b[ej])) {
                ++ej;
            }
            // Compare the runs without leading zeros: the longer run is the larger number.
            std::size_t si = i, sj = j;
            while (si + 1 < ei && a[si] == '0') {
                ++si;
            }
            while (sj + 1 < ej && b[sj] == '0') {
                ++sj;
            }
            if (ei - si != ej - sj) {
                return ei - si < ej - sj ? -1 : 1;
            }
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) {
                return c;
            }
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size()) {
        return 0;
    }
    return i == a.size() ? -1 : 1;
}

} // namespace

std::string ApplicationLocation::logName() const {
    switch (kind_) {
    case Kind::translocated:
        return "translocated";
    case Kind::runnable:
        return "runnable";
    case Kind::readOnlyVolume:
        return "read_only_volume";
    }
    return "runnable";
}

ApplicationLocation ApplicationLocation::detect(const std::filesystem::path& bundleURL) {
    // Translocation does not exist here, so the first test of the original platform is left out
    // and the volume decides.
    struct statvfs volume {};
    if (statvfs(bundleURL.c_str(), &volume) != 0) {
        return runnable();
    }
    return (volume.f_flag & ST_RDONLY) ? readOnlyVolume() : runnable();
}

bool isVersion(const std::optional<std::string>& version, const std::optional<std::string>& minimum) {
    if (!version || !minimum) {
        return false;
    }
    return numericCompare(*version, *minimum) >= 0;
}

std::filesystem::path applicationsFolderURL(bool systemWide, const std::filesystem::path& home) {
    if (systemWide) {
        return platform::foundation::Paths::systemPath("/Applications") / "";
    }
    return home / "Applications" / "";
}

} // namespace marivolt
