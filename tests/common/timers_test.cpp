/*
 * Tests the TTimers service, which runs a callback once after a delay and finds timers by handle,
 * by name or by owner. Most tests use a manual clock shared with the service: Advance moves the
 * time and runs what falls due, so the exact times can be compared without waiting. Form plays the
 * owner and logs each run with the clock's time. The last test uses a default-built service on a
 * real Qt event loop.
 */
#include "Common/timers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <vector>

namespace common {
namespace {

struct Fired {
    QString what;
    int64_t at;
    friend bool operator==(const Fired&, const Fired&) = default;
};
// Lets GoogleTest print a readable "what@time" when two logs differ.
void PrintTo(const Fired& f, std::ostream* os) { *os << f.what.toStdString() << "@" << f.at; }

// A window that owns timers: records when each callback ran.
class Form {
public:
    Form(TTimers& timers, TManualTimerClock& clock, std::vector<Fired>& log, QString name)
        : timers(timers), clock(clock), log(log), name(std::move(name)) {}
    // The callbacks hold this, so pending ones must go before the form does.
    ~Form() { timers.DelTimers(this); }

    // The owner goes in as the first member of the event, which is what DelTimers(this) matches
    // on. The tag is captured by value because the callback runs long after the call.
    TNotifyEvent Event(const QString& tag) {
        return {this, [this, tag](void*) {
                    log.push_back({name + ":" + tag, clock.Now()});
                    if (onFire) onFire(tag);
                }};
    }

    TTimers& timers;
    TManualTimerClock& clock;
    std::vector<Fired>& log;
    QString name;
    std::function<void(const QString&)> onFire;
};

class TimersTest : public ::testing::Test {
protected:
    // The order of the members matters: they are destroyed from last to first, so form can still
    // call DelTimers on a living service, and log and clock outlive the callbacks that use them.
    std::shared_ptr<TManualTimerClock> clock = std::make_shared<TManualTimerClock>();
    TTimers timers{clock};
    std::vector<Fired> log;
    Form form{timers, *clock, log, "form"};
};

TEST_F(TimersTest, ANamedTimerIsKeptUnlessReset) {
    const TTimerHandle h1 = timers.AddTimer(200, form.Event("first"), "Zoom");
    clock->Advance(50);
    // Names ignore case. Without toReset the second request is dropped whole: the first callback
    // runs at 200, not the second at 550.
    const TTimerHandle h2 = timers.AddTimer(500, form.Event("second"), "ZOOM");  // same timer
    EXPECT_EQ(h1, h2);
    clock->Advance(1000);
    EXPECT_EQ(log, (std::vector<Fired>{{"form:first", 200}}));

    // With toReset, each request restarts the wait: one run, 200 ms after the last request.
    log.clear();
    // The clock stands at 1050 here. Requests come at 1050, 1150, 1250, 1350 and 1450, each before
    // the 200 ms of the one before are over, so the only run is at 1650.
    for (int i = 0; i < 5; ++i) {
        timers.AddTimer(200, form.Event("debounced"), "Zoom", toReset);
        clock->Advance(100);
    }
    clock->Advance(1000);
    EXPECT_EQ(log, (std::vector<Fired>{{"form:debounced", 1050 + 400 + 200}}));
}

TEST_F(TimersTest, UnnamedTimersAreIndependentAndFireInTimeOrder) {
    const TTimerHandle a = timers.AddTimer(300, form.Event("a"));
    // b and c are due at the same moment and run in the order they were added.
    const TTimerHandle b = timers.AddTimer(100, form.Event("b"));
    const TTimerHandle c = timers.AddTimer(100, form.Event("c"));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    clock->Advance(1000);
    EXPECT_EQ(log, (std::vector<Fired>{{"form:b", 100}, {"form:c", 100}, {"form:a", 300}}));
    // Fired timers are gone: nothing runs again.
    clock->Advance(1000);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(TimersTest, CallbacksThatReAddTheirOwnTimer) {
    int runs = 0;
    TTimerHandle again = 0, first = 0;
    form.onFire = [&](const QString& tag) {
        ++runs;
        // The new wait counts from the moment of the callback, although one Advance call covers
        // all three runs: 100, then 150, then 200. The limit on runs ends the chain.
        if (tag == "reset" && runs < 3) timers.AddTimer(50, form.Event("reset"), "Self", toReset);
        // The running timer is still registered under its name during its callback, so this
        // request finds it and starts no new wait.
        if (tag == "keep") again = timers.AddTimer(50, form.Event("keep"), "Self");
    };
    timers.AddTimer(100, form.Event("reset"), "Self");
    clock->Advance(1000);
    EXPECT_EQ(log, (std::vector<Fired>{{"form:reset", 100}, {"form:reset", 150}, {"form:reset", 200}}));

    // Without toReset the callback gets its own handle back, and the timer still goes afterwards.
    log.clear();
    first = timers.AddTimer(100, form.Event("keep"), "Self");
    clock->Advance(1000);
    EXPECT_EQ(again, first);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(TimersTest, DeletingTimers) {
    std::vector<Fired> otherLog;
    Form other(timers, *clock, otherLog, "other");
    const TTimerHandle h = timers.AddTimer(100, form.Event("by handle"));
    timers.AddTimer(100, form.Event("by name"), "Named");
    timers.AddTimer(100, form.Event("owned 1"));
    timers.AddTimer(150, form.Event("owned 2"), "Two");
    // Due between the deleted timers and owned by another form, it shows that DelTimers(&form)
    // spares other owners.
    timers.AddTimer(120, other.Event("kept"));
    timers.DelTimer(h);
    timers.DelTimer("NAMED");
    timers.DelTimer(TTimerHandle(9999));  // no such timer: nothing
    timers.DelTimer("nothing");
    timers.DelTimers(&form);
    clock->Advance(1000);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(otherLog, (std::vector<Fired>{{"other:kept", 120}}));

    // A callback may delete other timers and its own.
    otherLog.clear();
    timers.AddTimer(100, other.Event("deleter"), "D");
    timers.AddTimer(200, other.Event("victim"), "V");
    // Runs at 1100, when "V" is still waiting for 1200 and "D" is the timer being run.
    other.onFire = [&](const QString&) {
        timers.DelTimer("V");
        timers.DelTimer("D");
    };
    clock->Advance(1000);
    EXPECT_EQ(otherLog, (std::vector<Fired>{{"other:deleter", 1100}}));
}

TEST_F(TimersTest, DestroyingTheServiceDropsPendingTimers) {
    auto clock2 = std::make_shared<TManualTimerClock>();
    int runs = 0;
    {
        TTimers local(clock2);
        // A null object is allowed for an event without an owner.
        local.AddTimer(10, {nullptr, [&](void*) { ++runs; }});
    }
    clock2->Advance(100);
    EXPECT_EQ(runs, 0);
}

// The service of the program runs on the event loop of the main thread.
TEST(QtTimersTest, FiresFromTheEventLoop) {
    // QCoreApplication keeps references to argc and argv for its whole life, so these are static.
    // The application is created only if none exists and is never deleted, so that it stays for
    // later tests.
    static int argc = 1;
    static char name[] = "common_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;

    TTimers timers;
    QEventLoop loop;
    std::vector<QString> order;
    // The slow timer ends the loop. By then the 1 ms timers would have run, so "never" would show
    // up in the order if deleting "Dropped" had failed.
    timers.AddTimer(30, {nullptr, [&](void*) {
                             order.push_back("slow");
                             loop.quit();
                         }});
    timers.AddTimer(1, {nullptr, [&](void*) { order.push_back("quick"); }}, "Quick");
    timers.AddTimer(1, {nullptr, [&](void*) { order.push_back("never"); }}, "Dropped");
    timers.DelTimer("Dropped");
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // a safety net, not a time check
    loop.exec();
    EXPECT_EQ(order, (std::vector<QString>{"quick", "slow"}));
}

} // namespace
} // namespace common
