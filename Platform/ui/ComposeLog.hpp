#pragma once

// MARIVOLT_COMPOSE_LOG=1: the renderer writes to stderr, for each node it draws on the thread
// that draws the tree (not on its band threads), how long the node took with all it holds
// ("total") and without what its children took ("own"), with its view's class, its layer's
// identity and its frame on the painter's device. Only nodes that cost something
// are written: an own time of at least `ownMs`, or a total of at least `totalMs` over at least
// `area` device pixels. A node made ahead of need (the pass after a paint) is marked "ahead".
// With MARIVOLT_PAINT_DEBUG's paint lines (each written after its paint) it tells where a
// frame's composition goes, layer by layer.

#include <cstdint>
#include <functional>
#include <string>

namespace platform::ui::detail {

struct ComposeTime {
    std::string view;          // the class of the node's view (or of its layer)
    std::uint64_t layer = 0;   // Layer::identity()
    int x = 0, y = 0, width = 0, height = 0; // its frame on the painter's device, rounded out
    int deviceWidth = 0, deviceHeight = 0;
    int depth = 0;             // nodes around it being drawn on this thread
    bool ahead = false;        // drawn by the pass that makes rasters ahead of need
    double totalMs = 0, ownMs = 0;
};

struct ComposeLogThresholds {
    double ownMs = 0.25;
    double totalMs = 1.0;
    std::uint64_t area = 500000;
};

/// One line of the log for `time` (what goes to stderr).
std::string composeLine(const ComposeTime& time);

/// Tests take the nodes in place of stderr, with thresholds of their own; an empty sink goes back
/// to the switch and stderr.
void setComposeLogSink(std::function<void(const ComposeTime&)> sink, ComposeLogThresholds thresholds = {});

} // namespace platform::ui::detail
