/*
 * Records the addresses under which an object subscribed to the bus, and on DropClient or
 * destruction unsubscribes each and deletes the object's timers. Timer calls do nothing when there
 * is no timer service.
 */
#include "app/framework/cmclient.h"

#include "app/project/dmproject.h"

#include <algorithm>

namespace app {

TCommonClient::~TCommonClient() { DropClient(); }

void TCommonClient::DropClient() {
    for (const void* key : FBusKeys) common::MessageBus().Unsubscribe(key);
    // Emptied so that a second call, such as the destructor's after a derived class dropped early,
    // unsubscribes nothing.
    FBusKeys.clear();
    if (common::ITimers* timers = Timers()) timers->DelTimers(ClientKey());
}

void TCommonClient::RememberBusKey(const void* Key) {
    if (std::find(FBusKeys.begin(), FBusKeys.end(), Key) == FBusKeys.end()) FBusKeys.push_back(Key);
}

void TCommonClient::DelTimer(const QString& Name) {
    if (common::ITimers* timers = Timers()) timers->DelTimer(Name);
}

common::TTimerHandle TCommonClient::ArmTimer(int32_t Interval, const common::TNotifyEvent& Event, const QString& Name,
                                             common::TTimerOptions Options) {
    common::ITimers* timers = Timers();
    return timers ? timers->AddTimer(Interval, Event, Name, Options) : 0;
}

} // namespace app
