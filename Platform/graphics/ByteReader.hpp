/*
 * Decodes integers at absolute offsets chosen by the caller; there is no cursor, so reads may come
 * in any order. The integer reads test their range with has() and record a miss in one shared
 * flag, while matches() and sub() show a miss only in their result and leave that flag alone. Byte
 * order may be switched between reads and affects only later u16 and u32 calls.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::graphics::detail {

// Bounds-checked reads of big- and little-endian integers from a byte span; a read past the end
// gives `ok() == false` and zeros, so header parsers check once at the end of a step.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes, bool littleEndian = false)
        : bytes_(bytes), little_(littleEndian) {}

    bool ok() const { return ok_; }
    std::size_t size() const { return bytes_.size(); }
    bool has(std::size_t offset, std::size_t count) const {
        // Subtracting after the first test avoids the wrap that offset + count could have: with 10
        // bytes, offset 8 and count 4 compares 4 with 2 and fails.
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    void setLittleEndian(bool little) { little_ = little; }

    std::uint8_t u8(std::size_t at) {
        if (!has(at, 1)) {
            ok_ = false;
            return 0;
        }
        return bytes_[at];
    }
    std::uint16_t u16(std::size_t at) {
        if (!has(at, 2)) {
            ok_ = false;
            return 0;
        }
        const std::uint8_t* p = bytes_.data() + at;
        return little_ ? std::uint16_t(p[0] | p[1] << 8) : std::uint16_t(p[0] << 8 | p[1]);
    }
    std::uint32_t u32(std::size_t at) {
        if (!has(at, 4)) {
            ok_ = false;
            return 0;
        }
        const std::uint8_t* p = bytes_.data() + at;
        // Each byte is widened before shifting, since a promoted int could overflow at << 24.
        return little_ ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                             std::uint32_t(p[3]) << 24
                       : std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                             std::uint32_t(p[3]);
    }
    bool matches(std::size_t at, const char* text, std::size_t count) const {
        if (!has(at, count)) {
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes_[at + i] != std::uint8_t(text[i])) {
                return false;
            }
        }
        return true;
    }
    std::span<const std::uint8_t> sub(std::size_t at, std::size_t count) const {
        if (!has(at, count)) {
            return {};
        }
        return bytes_.subspan(at, count);
    }

private:
    // A borrowed view: the bytes must outlive this reader and the spans sub() returns.
    std::span<const std::uint8_t> bytes_;
    bool little_;
    // Never set back to true, so a later good read cannot hide an earlier miss.
    bool ok_ = true;
};

} // namespace platform::graphics::detail
