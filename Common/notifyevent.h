#pragma once
// A callback bound to an object, for change notices and timers. Sender is the object that raises
// the event; Object is what the callback belongs to, so a service can drop every callback of an
// object that goes away.
#include <functional>

namespace common {

struct TNotifyEvent {
    const void* Object = nullptr;
    std::function<void(void* sender)> Proc;

    template <typename C>
    static TNotifyEvent Bind(C* object, void (C::*method)(void* sender)) {
        return {object, [object, method](void* sender) { (object->*method)(sender); }};
    }
    explicit operator bool() const { return static_cast<bool>(Proc); }
};

} // namespace common
