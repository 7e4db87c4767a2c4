#pragma once
// The chores every form and frame of the program shares: subscribing its handlers to the
// process-wide message bus and arming its named timers through helpers that key both to this
// object, so that destruction drops every subscription and every pending timer of the object at
// once. A form or frame subscribes in its own constructor:
//
//     Subscribe<TThumbnailSizeNotify>(&TMainForm::RequestThumbnailSize);
//     AddTimer(100, &TShellTreeFrame::PathDelayTimer, "ShellTreePathDelay", common::toReset);
//
// It receives messages from the end of its construction until its destruction starts, and its
// timers never fire after it is gone. A derived class whose destructor body may itself cause
// messages to be sent calls DropClient() first.
#include "Common/messagebus.h"
#include "Common/timers.h"

#include <QString>

#include <type_traits>
#include <vector>

namespace app {

class TCommonClient {
public:
    TCommonClient() = default;
    TCommonClient(const TCommonClient&) = delete;
    TCommonClient& operator=(const TCommonClient&) = delete;
    virtual ~TCommonClient();

    // Unsubscribes from the bus and deletes every timer of this object; safe to call twice.
    void DropClient();

    // The key under which the timer service knows this object.
    const void* ClientKey() const { return this; }

protected:
    // Handler shapes: (TMessageBus2*), (TMessageBus2*, T), (TMessageBus2*, const T&), (TMessageBus2*, T&).
    template <typename T, typename C, typename... A>
    void Subscribe(void (C::*Handler)(common::TMessageBus2*, A...)) {
        static_assert(std::is_base_of_v<TCommonClient, C>, "the handler belongs to this object's class");
        static_assert(sizeof...(A) <= 1, "a handler takes the bus and at most the message");
        C* self = static_cast<C*>(this);
        common::MessageBus().Subscribe<T>(self, Handler);
        RememberBusKey(self);
    }

    // A one-shot timer of the process-wide service (none: 0 and nothing happens).
    template <typename C>
    common::TTimerHandle AddTimer(int32_t Interval, void (C::*Method)(void* Sender), const QString& Name = {},
                                  common::TTimerOptions Options = 0) {
        static_assert(std::is_base_of_v<TCommonClient, C>, "the callback belongs to this object's class");
        C* self = static_cast<C*>(this);
        common::TNotifyEvent event{ClientKey(), [self, Method](void* sender) { (self->*Method)(sender); }};
        return ArmTimer(Interval, event, Name, Options);
    }
    void DelTimer(const QString& Name);

private:
    // The bus knows a subscriber by the address its handlers are called on, which depends on the
    // class that declares them; every such address of this object is dropped at the end.
    void RememberBusKey(const void* Key);
    common::TTimerHandle ArmTimer(int32_t Interval, const common::TNotifyEvent& Event, const QString& Name,
                                  common::TTimerOptions Options);

    std::vector<const void*> FBusKeys;
};

} // namespace app
