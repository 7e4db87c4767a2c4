/*
 * Checks a message bus that picks handlers by the type of the message and calls them one after
 * another inside the send. Listener objects write what they receive to a log, which the tests
 * compare with the expected sequence. Actor objects also run an exchangeable action in the middle
 * of a delivery, which lets a test subscribe, unsubscribe, send again or throw while the bus is
 * walking its handlers. Both kinds unsubscribe in their destructors, so the bus and the log are
 * declared before them and outlive them.
 */
#include "Common/messagebus.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace common {
namespace {

// Message types as the program declares them: one type per message, even where two carry the
// same kind of value.
struct TFileNotify {
    QString ViewFile;
};
struct TFileDeleteNotify {
    QString FileName;
};
struct TFileModifiedNotify {
    QString FileName;
};
struct TThumbnailSizeNotify {
    int Size = 0;
};
// Carries no data, so its handlers take just the sender, and it is sent by naming the type without
// a value.
struct TFullScreenNotify {};

using Log = std::vector<QString>;

// The handlers take their message in different ways: by value, by const reference, by plain
// reference and, for the empty type, not at all.
class Listener {
public:
    Listener(TMessageBus2& bus, Log& log, QString name) : bus_(bus), log_(log), name_(std::move(name)) {}
    ~Listener() { bus_.Unsubscribe(this); }

    void OnDelete(TMessageBus2* sender, TFileDeleteNotify msg) {
        EXPECT_EQ(sender, &bus_);
        log_.push_back(name_ + " delete " + msg.FileName);
        msg.FileName = "changed copy";  // never seen by the sender
    }
    void OnModified(TMessageBus2*, const TFileModifiedNotify& msg) { log_.push_back(name_ + " modified " + msg.FileName); }
    void OnFile(TMessageBus2*, TFileNotify& msg) {
        log_.push_back(name_ + " file " + msg.ViewFile);
        // Reaches the sender's object only if the bus passes on that object itself and not a copy.
        msg.ViewFile = "last shown by " + name_;
    }
    void OnSize(TMessageBus2*, TThumbnailSizeNotify msg) { log_.push_back(name_ + " size " + QString::number(msg.Size)); }
    void OnFullScreen(TMessageBus2*) { log_.push_back(name_ + " fullscreen"); }

    TMessageBus2& bus_;
    Log& log_;
    QString name_;
};

TEST(MessageBusTest, DeliversByTypeInSubscriptionOrder) {
    TMessageBus2 bus;
    Log log;
    Listener a(bus, log, "a"), b(bus, log, "b"), c(bus, log, "c");
    bus.Subscribe<TFileDeleteNotify>(&a, &Listener::OnDelete);
    // Subscribed between a and b but to another type, so nothing from c may appear in the log.
    bus.Subscribe<TFileModifiedNotify>(&c, &Listener::OnModified);
    bus.Subscribe<TFileDeleteNotify>(&b, &Listener::OnDelete);
    bus.Subscribe<TFullScreenNotify>(&b, &Listener::OnFullScreen);

    bus.Send(TFileDeleteNotify{"x.jpg"});
    bus.Send<TFullScreenNotify>();
    bus.Send(TThumbnailSizeNotify{96});  // no handlers: nothing happens
    EXPECT_EQ(log, (Log{"a delete x.jpg", "b delete x.jpg", "b fullscreen"}));
}

TEST(MessageBusTest, ReferenceHandlersWriteBackOnlyThroughDoSend) {
    TMessageBus2 bus;
    Log log;
    Listener main(bus, log, "main");
    bus.Subscribe<TFileNotify>(&main, &Listener::OnFile);

    TFileNotify msg{"a.jpg"};
    // Send gives the handler a copy to write to, so msg stays as it was; DoSend below passes msg
    // itself.
    bus.Send(msg);
    EXPECT_EQ(msg.ViewFile, "a.jpg");
    bus.DoSend(msg);
    EXPECT_EQ(msg.ViewFile, "last shown by main");

    // A by-value handler changes only its own copy, also under DoSend.
    bus.Subscribe<TFileDeleteNotify>(&main, &Listener::OnDelete);
    TFileDeleteNotify del{"b.jpg"};
    bus.DoSend(del);
    EXPECT_EQ(del.FileName, "b.jpg");
}

TEST(MessageBusTest, SubscribingTwiceRunsTwiceAndOneUnsubscribeRemovesAll) {
    TMessageBus2 bus;
    Log log;
    Listener a(bus, log, "a");
    // Gives four entries: two types, each subscribed twice with the same object and method. The
    // single Unsubscribe below names only the object and has to remove all four.
    for (int i = 0; i < 2; ++i) {
        bus.Subscribe<TThumbnailSizeNotify>(&a, &Listener::OnSize);
        bus.Subscribe<TFullScreenNotify>(&a, &Listener::OnFullScreen);
    }
    bus.Send(TThumbnailSizeNotify{1});
    EXPECT_EQ(log, (Log{"a size 1", "a size 1"}));
    bus.Unsubscribe(&a);
    log.clear();
    bus.Send(TThumbnailSizeNotify{2});
    bus.Send<TFullScreenNotify>();
    EXPECT_TRUE(log.empty());
    // The type stays known: subscribing again works as before.
    bus.Subscribe<TThumbnailSizeNotify>(&a, &Listener::OnSize);
    bus.Send(TThumbnailSizeNotify{3});
    EXPECT_EQ(log, (Log{"a size 3"}));
}

// Handlers that change the subscriptions of the type being sent.
class Actor {
public:
    Actor(TMessageBus2& bus, Log& log, QString name) : bus(bus), log(log), name(std::move(name)) {}
    ~Actor() { bus.Unsubscribe(this); }
    void OnSize(TMessageBus2*, TThumbnailSizeNotify msg) {
        log.push_back(name + " " + QString::number(msg.Size));
        // One test sets action to null from inside the action. Calling the member directly would
        // then destroy the closure, with the captures it is still using, in the middle of its run.
        if (auto act = action) act();  // a copy: the action may replace itself
    }
    // Despite its name it gets no size: it is subscribed for the empty TFullScreenNotify.
    void OnSize2(TMessageBus2*) { log.push_back(name + " signal"); }
    TMessageBus2& bus;
    Log& log;
    QString name;
    std::function<void()> action;
};

TEST(MessageBusTest, UnsubscribingDuringASendIsSafe) {
    struct Case {
        const char* what;
        // Which actor (0..3) does what, given the four actors.
        std::function<void(std::vector<std::unique_ptr<Actor>>&)> arrange;
        // The log of the send during which the action runs, and that of a second send with the
        // actions switched off.
        Log first, second;
    };
    const std::vector<Case> cases = {
        {"a handler removes itself",
         [](auto& actors) { actors[1]->action = [&] { actors[1]->bus.Unsubscribe(actors[1].get()); }; },
         {"0 1", "1 1", "2 1", "3 1"},
         {"0 2", "2 2", "3 2"}},
        {"a handler destroys the next subscriber",
         [](auto& actors) { actors[1]->action = [&] { actors[2].reset(); }; },
         {"0 1", "1 1", "3 1"},
         {"0 2", "1 2", "3 2"}},
        {"a handler destroys an earlier subscriber and itself",
         [](auto& actors) {
             // Captures the vector of the loop below by reference, so the action can still use it
             // after arrange has returned.
             actors[2]->action = [&] {
                 // Actors 0 and 1 have already run at this point, so the first log is complete and
                 // only the second shows that 0 and 2 are gone. Actor 3 must still be reached,
                 // although entries before it were removed during the walk.
                 actors[0].reset();
                 actors[2]->bus.Unsubscribe(actors[2].get());
             };
         },
         {"0 1", "1 1", "2 1", "3 1"},
         {"1 2", "3 2"}},
        {"the last handler removes everyone",
         [](auto& actors) {
             actors[3]->action = [&] {
                 for (auto& a : actors) a->bus.Unsubscribe(a.get());
             };
         },
         {"0 1", "1 1", "2 1", "3 1"},
         {}},
    };
    for (const Case& c : cases) {
        TMessageBus2 bus;
        Log log;
        std::vector<std::unique_ptr<Actor>> actors;
        for (int i = 0; i < 4; ++i) {
            actors.push_back(std::make_unique<Actor>(bus, log, QString::number(i)));
            bus.Subscribe<TThumbnailSizeNotify>(actors.back().get(), &Actor::OnSize);
        }
        c.arrange(actors);
        bus.Send(TThumbnailSizeNotify{1});
        EXPECT_EQ(log, c.first) << c.what;
        log.clear();
        // A destroyed actor leaves a null pointer in the vector. The others lose their action, so
        // that the second send shows only what the first one left behind.
        for (auto& a : actors)
            if (a) a->action = nullptr;
        bus.Send(TThumbnailSizeNotify{2});
        EXPECT_EQ(log, c.second) << c.what;
    }
}

TEST(MessageBusTest, HandlersAddedDuringASendWaitForTheNext) {
    TMessageBus2 bus;
    Log log;
    Actor opener(bus, log, "opener");
    std::unique_ptr<Actor> viewer;
    bus.Subscribe<TThumbnailSizeNotify>(&opener, &Actor::OnSize);
    opener.action = [&] {
        // The second send runs this action again; the viewer then exists and must not be replaced.
        if (viewer) return;
        viewer = std::make_unique<Actor>(bus, log, "viewer");
        bus.Subscribe<TThumbnailSizeNotify>(viewer.get(), &Actor::OnSize);
        // Many registrations while the send runs move the list; the running record must stay put.
        for (int i = 0; i < 100; ++i) bus.Subscribe<TFullScreenNotify>(viewer.get(), &Actor::OnSize2);
    };
    bus.Send(TThumbnailSizeNotify{1});
    EXPECT_EQ(log, (Log{"opener 1"}));
    bus.Send(TThumbnailSizeNotify{2});
    EXPECT_EQ(log, (Log{"opener 1", "opener 2", "viewer 2"}));
}

TEST(MessageBusTest, NestedSendsAndExceptions) {
    TMessageBus2 bus;
    Log log;
    Actor outer(bus, log, "outer"), inner(bus, log, "inner"), thrower(bus, log, "thrower");
    Listener fs(bus, log, "fs");
    bus.Subscribe<TThumbnailSizeNotify>(&outer, &Actor::OnSize);
    bus.Subscribe<TThumbnailSizeNotify>(&inner, &Actor::OnSize);
    bus.Subscribe<TFullScreenNotify>(&fs, &Listener::OnFullScreen);
    // Runs while size 1 is being delivered. The action is cleared before the nested send because
    // that send reaches outer again and would otherwise nest without end. The nested send logs
    // "outer 5"; when the first walk goes on, inner is gone, so no "inner 1" appears.
    outer.action = [&] {
        bus.Send<TFullScreenNotify>();
        // A nested send of the same type that unsubscribes: the outer walk continues safely.
        outer.action = nullptr;
        bus.Unsubscribe(&inner);
        bus.Send(TThumbnailSizeNotify{5});
    };
    bus.Send(TThumbnailSizeNotify{1});
    EXPECT_EQ(log, (Log{"outer 1", "fs fullscreen", "outer 5"}));

    log.clear();
    bus.Subscribe<TThumbnailSizeNotify>(&thrower, &Actor::OnSize);
    // inner was removed above, so it now joins at the end: the order is outer, thrower, inner.
    bus.Subscribe<TThumbnailSizeNotify>(&inner, &Actor::OnSize);
    thrower.action = [&] {
        bus.Unsubscribe(&outer);
        throw std::runtime_error("handler failed");
    };
    // The exception passes through Send to the caller and ends the delivery. The bus must stay
    // usable afterwards, which the send of 3 shows.
    EXPECT_THROW(bus.Send(TThumbnailSizeNotify{2}), std::runtime_error);
    EXPECT_EQ(log, (Log{"outer 2", "thrower 2"}));  // the handler after it was not called
    // The removal made during the failed send took effect.
    log.clear();
    thrower.action = nullptr;
    bus.Send(TThumbnailSizeNotify{3});
    EXPECT_EQ(log, (Log{"thrower 3", "inner 3"}));
}

// Compares addresses, so two equal but separate buses would fail.
TEST(MessageBusTest, TheProcessBusIsOne) { EXPECT_EQ(&MessageBus(), &MessageBus()); }

} // namespace
} // namespace common
