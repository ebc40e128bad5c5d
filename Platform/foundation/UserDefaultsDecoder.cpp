#include "Platform/foundation/UserDefaultsDecoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace platform::foundation {

namespace {

constexpr std::size_t headerSize = 8;
constexpr std::size_t trailerSize = 32;
constexpr int maximumDepth = 512;

[[noreturn]] void refuse(const std::string& why) {
    throw PropertyListError("binary property list: " + why);
}

class Decoder {
public:
    explicit Decoder(const Data& bytes) : bytes_(bytes.data()), size_(bytes.size()) {}

    PropertyList decode() {
        if (size_ < headerSize + trailerSize + 1) {
            refuse("too short");
        }
        const std::uint8_t* trailer = bytes_ + size_ - trailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        tableOffset_ = bigEndian(trailer + 24, 8);
        const auto validSize = [](int size) { return size >= 1 && size <= 8; };
        if (!validSize(offsetSize_) || !validSize(refSize_)) {
            refuse("bad trailer sizes");
        }
        const std::uint64_t objectsEnd = size_ - trailerSize;
        if (count_ == 0 || top >= count_ || tableOffset_ < headerSize || tableOffset_ > objectsEnd ||
            count_ > (objectsEnd - tableOffset_) / static_cast<std::uint64_t>(offsetSize_)) {
            refuse("bad trailer");
        }
        budget_ = size_; // values made, at most one per byte of the file
        return object(top, 0);
    }

private:
    static std::uint64_t bigEndian(const std::uint8_t* at, int bytes) {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | at[i];
        }
        return value;
    }

    // Bytes [at, at + length) of the object area, checked.
    const std::uint8_t* span(std::uint64_t at, std::uint64_t length) const {
        if (at < headerSize || at > tableOffset_ || length > tableOffset_ - at) {
            refuse("data outside the object area");
        }
        return bytes_ + at;
    }

    std::uint64_t offsetOf(std::uint64_t index) const {
        if (index >= count_) {
            refuse("reference to a missing object");
        }
        return bigEndian(bytes_ + tableOffset_ + index * static_cast<std::uint64_t>(offsetSize_),
                         offsetSize_);
    }

    // The length that follows a marker with 0xf in its low nibble; `at` moves past it.
    std::uint64_t length(std::uint8_t marker, std::uint64_t& at) const {
        const std::uint64_t small = marker & 0x0f;
        if (small != 0x0f) {
            return small;
        }
        const std::uint8_t lengthMarker = *span(at, 1);
        if ((lengthMarker & 0xf0) != 0x10 || (lengthMarker & 0x0f) > 3) {
            refuse("bad length");
        }
        const int bytes = 1 << (lengthMarker & 0x0f);
        const std::uint64_t value = bigEndian(span(at + 1, bytes), bytes);
        at += 1 + bytes;
        return value;
    }

    std::string utf16(const std::uint8_t* at, std::uint64_t units) const {
        std::string text;
        text.reserve(units);
        for (std::uint64_t i = 0; i < units; ++i) {
            std::uint32_t code = static_cast<std::uint32_t>(at[2 * i]) << 8 | at[2 * i + 1];
            if (code >= 0xd800 && code <= 0xdbff) {
                if (i + 1 >= units) {
                    refuse("broken UTF-16");
                }
                const std::uint32_t low = static_cast<std::uint32_t>(at[2 * i + 2]) << 8 | at[2 * i + 3];
                if (low < 0xdc00 || low > 0xdfff) {
                    refuse("broken UTF-16");
                }
                code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            } else if ((code >= 0xdc00 && code <= 0xdfff) || code == 0) {
                refuse(code == 0 ? "NUL in a string" : "broken UTF-16");
            }
            if (code < 0x80) {
                text.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
                text.push_back(static_cast<char>(0xc0 | (code >> 6)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            } else if (code < 0x10000) {
                text.push_back(static_cast<char>(0xe0 | (code >> 12)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            } else {
                text.push_back(static_cast<char>(0xf0 | (code >> 18)));
                text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3f)));
            }
        }
        return text;
    }

    std::string string(std::uint64_t index) const {
        std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = *span(at, 1);
        ++at;
        const std::uint64_t n = length(marker, at);
        if ((marker & 0xf0) == 0x50) {
            const std::uint8_t* text = span(at, n);
            for (std::uint64_t i = 0; i < n; ++i) {
                if (text[i] == 0 || text[i] >= 0x80) {
                    refuse("bad ASCII string");
                }
            }
            return std::string(reinterpret_cast<const char*>(text), n);
        }
        if ((marker & 0xf0) == 0x60) {
            if (n > (tableOffset_ - at) / 2) {
                refuse("data outside the object area");
            }
            return utf16(span(at, n * 2), n);
        }
        refuse("a dictionary key that is not a string");
    }

    std::uint64_t reference(std::uint64_t at) const { return bigEndian(span(at, refSize_), refSize_); }

    PropertyList object(std::uint64_t index, int depth) {
        if (depth > maximumDepth) {
            refuse("nested too deeply");
        }
        if (budget_ == 0) {
            refuse("more values than the file can hold");
        }
        --budget_;
        std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = *span(at, 1);
        ++at;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                return PropertyList(marker == 0x09);
            }
            refuse("a value a suite cannot hold");
        case 0x1: {
            const int n = marker & 0x0f;
            if (n > 3) {
                refuse("an integer beyond 64 bits");
            }
            const int bytes = 1 << n;
            const std::uint64_t raw = bigEndian(span(at, bytes), bytes);
            return PropertyList(static_cast<std::int64_t>(raw)); // eight bytes are signed, fewer unsigned
        }
        case 0x2: {
            if (marker == 0x22) {
                return PropertyList(static_cast<double>(
                    std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(span(at, 4), 4)))));
            }
            if (marker == 0x23) {
                return PropertyList(std::bit_cast<double>(bigEndian(span(at, 8), 8)));
            }
            refuse("bad real");
        }
        case 0x3:
            if (marker != 0x33) {
                refuse("bad date");
            }
            return PropertyList(Date(std::bit_cast<double>(bigEndian(span(at, 8), 8))));
        case 0x4: {
            const std::uint64_t n = length(marker, at);
            return PropertyList(Data(span(at, n), n));
        }
        case 0x5:
        case 0x6:
            return PropertyList(string(index));
        case 0xa: {
            const std::uint64_t n = length(marker, at);
            if (n > (tableOffset_ - at) / static_cast<std::uint64_t>(refSize_)) {
                refuse("data outside the object area");
            }
            PropertyList::Array array;
            array.reserve(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                array.push_back(object(reference(at + i * refSize_), depth + 1));
            }
            return PropertyList(std::move(array));
        }
        case 0xd: {
            const std::uint64_t n = length(marker, at);
            if (n > (tableOffset_ - at) / (2 * static_cast<std::uint64_t>(refSize_))) {
                refuse("data outside the object area");
            }
            PropertyList::Dictionary dictionary;
            for (std::uint64_t i = 0; i < n; ++i) {
                std::string key = string(reference(at + i * refSize_));
                PropertyList value = object(reference(at + (n + i) * refSize_), depth + 1);
                // Files written here keep their keys in ascending order: each goes at the end,
                // with one comparison rather than a search.
                if (dictionary.empty() || dictionary.rbegin()->first < key) {
                    dictionary.emplace_hint(dictionary.end(), std::move(key), std::move(value));
                } else {
                    dictionary.insert_or_assign(std::move(key), std::move(value));
                }
            }
            return PropertyList(std::move(dictionary));
        }
        default:
            refuse("a value a suite cannot hold");
        }
    }

    const std::uint8_t* bytes_;
    std::uint64_t size_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t budget_ = 0;
};

} // namespace

PropertyList decodeSuiteFile(const Data& bytes) {
    if (bytes.size() >= headerSize && std::memcmp(bytes.data(), "bplist00", headerSize) == 0) {
        return Decoder(bytes).decode();
    }
    return readPropertyList(bytes);
}

} // namespace platform::foundation
