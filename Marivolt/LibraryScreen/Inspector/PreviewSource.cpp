#include "Marivolt/LibraryScreen/Inspector/PreviewSource.hpp"

namespace marivolt {

std::string PreviewSource::logSummary() const {
    if (const auto* file = url()) {
        return "source=local file=" + file->lastPathComponent();
    }
    return "source=cloudKit recordID=" + recordID()->recordName;
}

std::size_t PreviewSource::hash() const {
    // The case first, then its payload, so a file and a record never collide by payload alone.
    std::size_t seed = value_.index();
    const std::size_t payload = url() ? std::hash<platform::foundation::URL>()(*url())
                                      : std::hash<platform::cloud::RecordID>()(*recordID());
    return seed ^ (payload + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace marivolt
