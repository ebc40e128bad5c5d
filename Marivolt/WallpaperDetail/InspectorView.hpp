#pragma once

// The inspector column of the editor screen: the editor's own inspector form bound to the one
// editing session of the application (the services container's), with publishing offered and no
// error, in a frame that takes all the height offered. Every InspectorView shows the same session.

#include "Platform/declarative/Declarative.hpp"

#include <memory>

namespace marivolt {

class MarivoltEditor;

struct InspectorView : platform::declarative::View<InspectorView> {
    // The container's session.
    InspectorView();
    // A given session (tests and previews).
    explicit InspectorView(std::shared_ptr<MarivoltEditor> session);

    std::shared_ptr<MarivoltEditor> session;

    platform::declarative::AnyView body() const;
    bool operator==(const InspectorView& other) const { return session == other.session; }
};

} // namespace marivolt
