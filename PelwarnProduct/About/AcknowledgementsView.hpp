#pragma once

// The acknowledgements document rendered: a 600-point-high vertical scroll view holding, on a
// rounded panel 500 points wide, the Markdown document read from `path` when the view first
// appears. A document that cannot be read (missing, not a regular file, larger than
// kMaximumBytes, not UTF-8) leaves the panel empty.

#include "Platform/declarative/Declarative.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pelwarn {

struct AcknowledgementsView : platform::declarative::View<AcknowledgementsView> {
    static constexpr double kHeight = 600;
    static constexpr double kWidth = 500;
    static constexpr std::size_t kMaximumBytes = 8u << 20;

    platform::declarative::State<std::optional<std::string>> acknowledgements{std::nullopt,
                                                                              "acknowledgements"};
    std::filesystem::path path;

    explicit AcknowledgementsView(std::filesystem::path path) : path(std::move(path)) {}
    platform::declarative::AnyView body() const;

    /// The document's text, or nothing when it cannot be read as above.
    static std::optional<std::string> read(const std::filesystem::path& path);
};

} // namespace pelwarn
