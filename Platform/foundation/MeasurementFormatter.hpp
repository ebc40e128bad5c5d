#pragma once

#include "Platform/foundation/Locale.hpp"
#include "Platform/foundation/MeasureUnit.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Formatters over ICU: made for one locale (the shared ones for the process locale, on first
// use); all of them may be used from any thread.

// Measurements in the locale's medium (abbreviated) unit style: "5 km", "3.5 h".
class MeasurementFormatter {
public:
    explicit MeasurementFormatter(const Locale& locale);
    ~MeasurementFormatter();
    MeasurementFormatter(MeasurementFormatter&&) noexcept;

    static const MeasurementFormatter& standard();

    std::optional<std::string> string(double value, MeasureUnit unit) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// How a unit is written: in full ("30 seconds"), abbreviated ("30 sec") or narrow ("30s").
enum class UnitWidth { wide, abbreviated, narrow };

// One measurement through the locale's measure format, the value as given (no rounding beyond the
// format's own); nothing when the locale's format cannot be made or writes nothing.
std::optional<std::string> measureText(double value, MeasureUnit unit, UnitWidth width,
                                       const Locale& locale = Locale::current());

// Byte counts in the largest unit that keeps the number at least 1: bytes written in full, larger
// units abbreviated, with no fraction digits up to kilobytes, one for megabytes and two from
// gigabytes up (trailing zeros dropped). Memory counts use 1024 bytes per kilobyte, file counts
// 1000.
class ByteCountFormatter {
public:
    enum class CountStyle { file, memory };

    ByteCountFormatter(CountStyle style, const Locale& locale);
    ~ByteCountFormatter();
    ByteCountFormatter(ByteCountFormatter&&) noexcept;

    static const ByteCountFormatter& memoryBytes();
    static const ByteCountFormatter& fileBytes();

    std::optional<std::string> string(std::int64_t byteCount) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace platform::foundation
