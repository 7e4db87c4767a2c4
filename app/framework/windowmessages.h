#pragma once
// Messages a window posts to itself or to another window of the program, so that a step runs after
// the current event handler has finished and the window is in its final state. They travel as Qt
// events: post one with PostWindowMessage and handle it in the receiver's event() by its number.
#include <QEvent>

class QObject;

namespace app {

// Message numbers (above the first user message number, 0x400).
enum : int {
    WM_SHOWFORM = 0x404,         // show the window (the main window also comes to the front)
    WM_VIEWERSHOWN = 0x470,      // the viewer form is on screen: lay out its frame once
    WM_FLICKRCONNECT = 0x473,    // a sharing dialog is on screen: connect
    WM_PICASACONNECT = 0x474,
    WM_RENAMECHOSEN = 0x476,     // WParam: the index of the chosen entry
    WM_TREEDROPCOPY = 0x4D4,     // WParam: the page of the copy dialog (0 resize, 1 rename, 2 new folder)
};

class TWindowMessage : public QEvent {
public:
    TWindowMessage(int Msg, int WParam = 0);

    int Msg() const { return FMsg; }
    int WParam() const { return FWParam; }
    // Set by the receiver when it handled the message (1).
    int Result = 0;

    // The Qt event type of a message number.
    static QEvent::Type EventType(int Msg);
    // The message when Event is one, else nullptr.
    static TWindowMessage* From(QEvent* Event);

private:
    int FMsg;
    int FWParam;
};

// Queues the message for Receiver; it runs from the event loop. Receiver gone before: dropped.
void PostWindowMessage(QObject* Receiver, int Msg, int WParam = 0);

} // namespace app
