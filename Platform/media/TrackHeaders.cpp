/*
 * Collects the enabled flag and volume of the tracks in a movie file without reading its media
 * data. The top-level boxes are walked in the file itself, seeking from one header to the next,
 * until the movie box turns up; its payload is then loaded whole and the nested boxes are walked
 * in memory, with a callback for each. A malformed box ends the walk at its level, and what was
 * gathered up to there is the result.
 */
#include "Platform/media/TrackHeaders.hpp"

#include <fstream>
#include <string>
#include <vector>

namespace platform::media::detail {

namespace {

// Big-endian integer of `bytes` bytes, at most 8 for the value to fit: 00 00 01 00 gives 256. The
// caller checks that the bytes are there.
std::uint64_t be(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// Calls `each(type, payload, size)` for the boxes in [data, data + size).
template <class F> void boxes(const std::uint8_t* data, std::size_t size, F each) {
    std::size_t at = 0;
    while (at + 8 <= size) {
        std::uint64_t length = be(data + at, 4);
        std::size_t header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the box runs to the end of the range.
        if (length == 1) {
            if (at + 16 > size) {
                return;
            }
            length = be(data + at + 8, 8);
            header = 16;
        } else if (length == 0) {
            length = size - at;
        }
        // The size includes the header, so a smaller one would wrap the subtraction below, and one
        // larger than the rest would lead past the buffer.
        if (length < header || length > size - at) {
            return;
        }
        std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
        each(type, data + at + header, std::size_t(length - header));
        at += std::size_t(length);
    }
}

} // namespace

std::map<std::uint32_t, TrackHeader> readTrackHeaders(const std::filesystem::path& path) {
    std::map<std::uint32_t, TrackHeader> headers;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return headers;
    }
    // Walk the top-level boxes to the movie box.
    std::uint64_t offset = 0;
    // The count bounds the walk through a file made of very many tiny boxes.
    for (int guard = 0; guard < 4096 && file; ++guard) {
        std::uint8_t head[16];
        file.seekg(std::streamoff(offset));
        if (!file.read(reinterpret_cast<char*>(head), 8)) {
            return headers;
        }
        std::uint64_t length = be(head, 4);
        std::uint64_t headerSize = 8;
        if (length == 1) {
            if (!file.read(reinterpret_cast<char*>(head + 8), 8)) {
                return headers;
            }
            length = be(head + 8, 8);
            headerSize = 16;
        }
        std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (length == 0 || length < headerSize) {
            return headers;
        }
        if (type == "moov") {
            std::uint64_t payload = length - headerSize;
            // Checked before the allocation, because the size comes straight from the file.
            if (payload > (64u << 20)) {
                return headers;
            }
            std::vector<std::uint8_t> moov(payload);
            if (!file.read(reinterpret_cast<char*>(moov.data()), std::streamsize(payload))) {
                return headers;
            }
            boxes(moov.data(), moov.size(), [&](const std::string& t, const std::uint8_t* p, std::size_t n) {
                if (t != "trak") {
                    return;
                }
                boxes(p, n, [&](const std::string& inner, const std::uint8_t* q, std::size_t m) {
                    if (inner != "tkhd" || m < 4) {
                        return;
                    }
                    int version = q[0];
                    bool enabled = (be(q + 1, 3) & 1) != 0;
                    // Version 1 stores its times and duration in 64 bits instead of 32, which
                    // moves the later fields: the ID from byte 12 to 20, the volume from 36 to 48.
                    std::size_t idAt = version == 1 ? 4 + 16 : 4 + 8;
                    std::size_t volumeAt = version == 1 ? 4 + 32 + 8 + 4 : 4 + 20 + 8 + 4;
                    if (m < volumeAt + 2) {
                        return;
                    }
                    TrackHeader h;
                    h.enabled = enabled;
                    // Signed 8.8 fixed point: 0x0100 gives 1.0 and 0x0080 gives 0.5.
                    h.volume = float(std::int16_t(be(q + volumeAt, 2))) / 256.0f;
                    headers[std::uint32_t(be(q + idAt, 4))] = h;
                });
            });
            return headers;
        }
        offset += length;
    }
    return headers;
}

} // namespace platform::media::detail
