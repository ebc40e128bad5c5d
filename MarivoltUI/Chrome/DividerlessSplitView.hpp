#pragma once

// A split view whose panes meet edge to edge: its dividers are 0 points thick, so the layout
// leaves no gap between the panes and nothing is drawn between them. Arrangement, the items'
// limits and collapsing are the ordinary split view's. Main thread only.

#include "Platform/ui/SplitViewController.hpp"

namespace marivolt {

class DividerlessSplitView : public platform::ui::SplitView {
public:
    double dividerThickness() const override { return 0; }
};

} // namespace marivolt
