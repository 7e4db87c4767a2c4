#pragma once
// TMessageBus2: the process-wide publish/subscribe bus between the program's windows.
//
// Messages are keyed by their C++ type: each message is its own type (a struct per message; two
// aliases of one type would share handlers). A subscriber registers each handler method next to
// its class, usually in its constructor, and calls Unsubscribe(this) in its destructor:
//
//     bus.Subscribe<TFileNotify>(this, &TMainForm::RequestFileNotify);
//
// The handler's shape fixes how it receives the message:
//     void M(TMessageBus2* sender)                    no payload
//     void M(TMessageBus2* sender, T msg)             a copy   (or const T&: read-only)
//     void M(TMessageBus2* sender, T& msg)            the message being sent; results are written back
// Sending is synchronous on the caller's thread; handlers run in subscription order. Handlers
// subscribed during a send are not called by it. A handler may unsubscribe any subscriber (itself
// included) during a send: removed handlers are not called any more, and the others still are.
// An exception from a handler ends the send and reaches the sender. Main thread only; no lock.
#include "Common/hash.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace common {

enum class TBusHandlerKind : uint8_t { bhkValue = 0, bhkReference = 1, bhkNoMessage = 2 };

class TMessageBus2 {
public:
    TMessageBus2() : events_(true) {}
    TMessageBus2(const TMessageBus2&) = delete;
    TMessageBus2& operator=(const TMessageBus2&) = delete;

    template <typename T, typename C>
    void Subscribe(C* client, void (C::*handler)(TMessageBus2*)) {
        AddHandler(TypeKey<T>(), TBusHandlerKind::bhkNoMessage, client,
                   [client, handler](TMessageBus2* bus, void*) { (client->*handler)(bus); });
    }
    template <typename T, typename C>
    void Subscribe(C* client, void (C::*handler)(TMessageBus2*, T)) {
        AddHandler(TypeKey<T>(), TBusHandlerKind::bhkValue, client, [client, handler](TMessageBus2* bus, void* msg) {
            (client->*handler)(bus, *static_cast<const T*>(msg));
        });
    }
    template <typename T, typename C>
    void Subscribe(C* client, void (C::*handler)(TMessageBus2*, const T&)) {
        AddHandler(TypeKey<T>(), TBusHandlerKind::bhkValue, client, [client, handler](TMessageBus2* bus, void* msg) {
            (client->*handler)(bus, *static_cast<const T*>(msg));
        });
    }
    template <typename T, typename C>
    void Subscribe(C* client, void (C::*handler)(TMessageBus2*, T&)) {
        AddHandler(TypeKey<T>(), TBusHandlerKind::bhkReference, client,
                   [client, handler](TMessageBus2* bus, void* msg) { (client->*handler)(bus, *static_cast<T*>(msg)); });
    }

    // Removes every registration bound to Client, for all message types.
    void Unsubscribe(const void* client);

    // Delivers a copy of Msg: what reference handlers write into it is discarded.
    template <typename T>
    void Send(const T& msg) {
        T local(msg);
        DoSend(local);
    }
    // The signal form: delivers a default-constructed message of T.
    template <typename T>
    void Send() {
        T local{};
        DoSend(local);
    }
    // Delivers Msg itself: reference handlers write into the caller's variable.
    template <typename T>
    void DoSend(T& msg) {
        Dispatch(TypeKey<T>(), &msg);
    }

private:
    using TInvoke = std::function<void(TMessageBus2*, void*)>;
    struct TBusHandler {
        const void* data;  // the subscriber
        TBusHandlerKind kind;
        TInvoke invoke;
        bool dead = false;
    };
    // Records live on the heap: a handler that subscribes during a send may grow the list while
    // an earlier record is running.
    using THandlerList = std::vector<std::unique_ptr<TBusHandler>>;

    // One address per message type identifies it.
    template <typename T>
    static intptr_t TypeKey() {
        static const char tag = 0;
        return reinterpret_cast<intptr_t>(&tag);
    }

    void AddHandler(intptr_t type, TBusHandlerKind kind, const void* client, TInvoke invoke);
    void Dispatch(intptr_t type, void* msg);
    void Compact();

    THash<intptr_t, THandlerList*> events_;  // owns the lists; a list stays once created
    int sendDepth_ = 0;
    bool needsCompact_ = false;
};

// The bus of the process, created on first use.
TMessageBus2& MessageBus();

} // namespace common
