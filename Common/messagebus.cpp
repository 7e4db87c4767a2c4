/*
 * Keeps one list of handlers per message key, created at the first subscription, and runs the
 * matching list when a message is sent. Unsubscribing erases records at once when no send is
 * running; during a send it marks them dead, because lists are being walked by index. The depth
 * counter and the compaction flag tie the two together: the outermost dispatch sweeps the marked
 * records out of the lists as it leaves.
 */
#include "Common/messagebus.h"

#include <algorithm>

namespace common {

void TMessageBus2::AddHandler(intptr_t type, TBusHandlerKind kind, const void* client, TInvoke invoke) {
    THandlerList* list = events_.Get(type);
    if (!list) {
        list = new THandlerList;
        events_.Add(type, list);
    }
    list->push_back(std::make_unique<TBusHandler>(TBusHandler{client, kind, std::move(invoke)}));
}

void TMessageBus2::Unsubscribe(const void* client) {
    for (int i = 0; i < events_.Count(); ++i) {
        THandlerList& list = *events_.GetValue(i);
        if (sendDepth_ > 0) {
            // A send is walking these lists by index: mark now, take out after the outermost send.
            for (auto& handler : list)
                if (handler->data == client && !handler->dead) {
                    // The record may be the one now running; erasing it would destroy its callable
                    // in mid-call.
                    handler->dead = true;
                    needsCompact_ = true;
                }
        } else {
            std::erase_if(list, [client](const auto& handler) { return handler->data == client; });
        }
    }
}

void TMessageBus2::Dispatch(intptr_t type, void* msg) {
    THandlerList* list = events_.Get(type);
    if (!list) return;
    // The countdown sits in a destructor so that a throwing handler still lowers the depth;
    // otherwise later unsubscriptions would only ever mark.
    struct DepthGuard {
        TMessageBus2& bus;
        explicit DepthGuard(TMessageBus2& b) : bus(b) { ++bus.sendDepth_; }
        ~DepthGuard() {
            if (--bus.sendDepth_ == 0 && bus.needsCompact_) bus.Compact();
        }
    } guard(*this);
    // Handlers added by a handler of this send are not called by it.
    const size_t count = list->size();
    for (size_t i = 0; i < count; ++i) {
        TBusHandler& handler = *(*list)[i];
        if (!handler.dead) handler.invoke(this, msg);
    }
}

void TMessageBus2::Compact() {
    needsCompact_ = false;
    for (int i = 0; i < events_.Count(); ++i)
        std::erase_if(*events_.GetValue(i), [](const auto& handler) { return handler->dead; });
}

TMessageBus2& MessageBus() {
    static TMessageBus2 bus;
    return bus;
}

} // namespace common
