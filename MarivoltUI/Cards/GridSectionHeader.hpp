#pragma once

// The title line above a section of a grid: bold 17-point text in the system's header text colour
// at the bottom-leading corner of a line 52 points high that spans the width offered (with no
// text, the line keeps its height).

#include "Platform/declarative/Declarative.hpp"

#include <optional>
#include <string>

namespace marivolt {

struct GridSectionHeader : platform::declarative::View<GridSectionHeader> {
    static constexpr double height = 52;

    std::optional<std::string> data;

    GridSectionHeader() = default;
    explicit GridSectionHeader(std::optional<std::string> text) : data(std::move(text)) {}

    platform::declarative::AnyView body() const;
    bool operator==(const GridSectionHeader&) const = default;
};

} // namespace marivolt
