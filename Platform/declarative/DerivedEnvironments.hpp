#pragma once

// The environments that set values derived, kept across nodes for the graph pass in progress
// (Modifiers.cpp): the graph forgets them as each of its updates ends and as it goes, so no
// environment (nor what its values hold) outlives the pass that derived it.

namespace platform::declarative::detail {
void forgetDerivedEnvironments();
} // namespace platform::declarative::detail
