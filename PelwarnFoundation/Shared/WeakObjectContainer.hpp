#pragma once

#include <memory>

namespace pelwarn {

// A box around a weak reference: it never keeps its object alive, and reads as null once the
// object is gone.
template <class Object> class WeakObjectContainer {
public:
    explicit WeakObjectContainer(const std::shared_ptr<Object>& object) : _object(object) {}

    // The object while it is alive, else null.
    std::shared_ptr<Object> object() const { return _object.lock(); }

    std::weak_ptr<Object> _object;
};

} // namespace pelwarn
