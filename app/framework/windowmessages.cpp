#include "app/framework/windowmessages.h"

#include <QCoreApplication>
#include <QObject>

namespace app {

namespace {
// Message numbers start at 0x400; Qt's user event numbers at QEvent::User.
constexpr int kFirstMessage = 0x400;
}

TWindowMessage::TWindowMessage(int Msg, int WParam) : QEvent(EventType(Msg)), FMsg(Msg), FWParam(WParam) {}

QEvent::Type TWindowMessage::EventType(int Msg) {
    return static_cast<QEvent::Type>(QEvent::User + (Msg - kFirstMessage));
}

TWindowMessage* TWindowMessage::From(QEvent* Event) {
    const int type = Event->type();
    if (type < QEvent::User || type > QEvent::MaxUser) return nullptr;
    return dynamic_cast<TWindowMessage*>(Event);
}

void PostWindowMessage(QObject* Receiver, int Msg, int WParam) {
    // Qt drops the events still queued for an object when it is destroyed.
    QCoreApplication::postEvent(Receiver, new TWindowMessage(Msg, WParam));
}

} // namespace app
