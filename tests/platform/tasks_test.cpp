#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/tasks/eventmonitor.h"
#include "platform/tasks/task.h"
#include "platform/tasks/locks.h"
#include "eventloop.h"

using namespace platform;

namespace {

bool OnMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// A worker that waits for the test to let it go, whatever stop requests it gets meanwhile.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
};

} // namespace

TEST(Tasks, MessagesArriveInOrderOnTheMainThreadBeforeTheTermination) {
    constexpr int count = 500;
    std::vector<int> ids, payloads;
    bool allOnMain = true, terminated = false, finishedAtTermination = false;
    QString seenName;
    QVariant seenLevel;

    IOmniTaskControlPtr task =
        CreateTask(
            [&](IOmniTask& t) {
                seenName = t.Name();
                seenLevel = t.Param("Level");
                for (int i = 0; i < count; ++i) t.Send(i, std::make_unique<int>(i * 3));
            },
            "store_FileInfo")
            ->SetParameter("Level", 2)
            ->OnMessage([&](const IOmniTaskControlPtr& t, TOmniMessage& m) {
                allOnMain = allOnMain && OnMainThread();
                EXPECT_FALSE(terminated);
                EXPECT_EQ(t->Param("Level").toInt(), 2);
                ids.push_back(m.MsgID);
                auto value = m.Object<int>();
                ASSERT_TRUE(value);
                EXPECT_FALSE(m.Object<long>()); // the object is only handed out as its own type
                payloads.push_back(*value);
            })
            ->OnTerminated([&](const IOmniTaskControlPtr& t) {
                allOnMain = allOnMain && OnMainThread();
                terminated = true;
                finishedAtTermination = t->Finished();
            })
            ->Run();

    ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_TRUE(finishedAtTermination);
    EXPECT_EQ(seenName, "store_FileInfo");
    EXPECT_EQ(seenLevel.toInt(), 2);
    ASSERT_EQ(ids.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(ids[i], i);
        EXPECT_EQ(payloads[i], i * 3);
    }
    EXPECT_TRUE(task->FatalException().isEmpty());
}

TEST(Tasks, WorkerServesMessagesFromItsOwnerUntilStopped) {
    std::vector<int> answers;
    bool terminated = false;
    auto task = CreateTask(
                    [](IOmniTask& t) {
                        TOmniMessage m;
                        while (t.Receive(m)) // waits without limit between messages
                            if (m.MsgID == 1) t.Send(100, std::make_unique<int>(*m.Object<int>() + 1));
                    },
                    "echo")
                    ->OnMessage([&](const IOmniTaskControlPtr&, TOmniMessage& m) { answers.push_back(*m.Object<int>()); })
                    ->OnTerminated([&](const IOmniTaskControlPtr&) { terminated = true; })
                    ->Run();
    task->Send(1, std::make_unique<int>(10));
    task->Send(7); // skipped by the worker
    task->Send(1, std::make_unique<int>(20));
    ASSERT_TRUE(ProcessEventsUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<int>{11, 21}));
    EXPECT_FALSE(task->Finished());

    task->Stop();
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
    EXPECT_TRUE(task->Finished());
}

// Stop must return at once, and Terminate must give up after its wait: a layer that waited longer
// would never return here, because the worker is held until after the call.
TEST(Tasks, StopAndTerminateDoNotWaitBeyondTheirLimit) {
    struct Case {
        const char* name;
        bool terminate; // Terminate(100) instead of Stop()
    };
    for (const Case& c : {Case{"stop", false}, Case{"terminate", true}}) {
        SCOPED_TRACE(c.name);
        Gate gate;
        std::atomic<bool> sawStop{false};
        bool terminated = false;
        auto task = CreateTask(
                        [&, opened = gate.opened](IOmniTask& t) {
                            opened.wait();
                            sawStop = t.Terminated();
                        },
                        "held")
                        ->OnTerminated([&](const IOmniTaskControlPtr&) { terminated = true; })
                        ->Run();
        if (c.terminate)
            EXPECT_FALSE(task->Terminate(100));
        else
            task->Stop();
        EXPECT_FALSE(task->Finished());
        gate.open.set_value();
        ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
        EXPECT_TRUE(sawStop);
        EXPECT_TRUE(task->WaitFor(INFINITE));
    }
}

TEST(Tasks, TerminateOfACooperativeWorkerWaitsForItsEnd) {
    std::atomic<bool> leftLoop{false};
    auto task = CreateTask(
                    [&](IOmniTask& t) {
                        while (!t.Terminated()) QThread::msleep(1);
                        leftLoop = true;
                    },
                    "loop")
                    ->Run();
    EXPECT_TRUE(task->Terminate(INFINITE));
    EXPECT_TRUE(leftLoop);
    EXPECT_TRUE(task->Finished());
}

TEST(Tasks, AnExceptionEndsTheWorkerAndIsReportedWithTheTermination) {
    QString fatal;
    bool terminated = false;
    auto task = CreateTask([](IOmniTask&) { throw std::runtime_error("disk I/O error"); }, "failing")
                    ->OnTerminated([&](const IOmniTaskControlPtr& t) {
                        terminated = true;
                        fatal = t->FatalException();
                    })
                    ->Run();
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
    EXPECT_EQ(fatal, "disk I/O error");
}

TEST(Tasks, AMonitorTellsItsTasksApart) {
    TOmniEventMonitor monitor;
    std::vector<std::pair<int64_t, int>> messages;
    std::vector<int64_t> ended;
    monitor.OnTaskMessage = [&](const IOmniTaskControlPtr& t, TOmniMessage& m) { messages.push_back({t->UniqueID(), m.MsgID}); };
    monitor.OnTaskTerminated = [&](const IOmniTaskControlPtr& t) { ended.push_back(t->UniqueID()); };

    auto worker = [](IOmniTask& t) { t.Send(static_cast<int>(t.Param("Tag").toInt())); };
    auto a = CreateTask(worker, "ImageTask_0")->SetParameter("Tag", 1)->MonitorWith(monitor)->Run();
    auto b = monitor.Monitor(CreateTask(worker, "ImageTask_1")->SetParameter("Tag", 2))->Run();
    ASSERT_NE(a->UniqueID(), b->UniqueID());

    ASSERT_TRUE(ProcessEventsUntil([&] { return ended.size() == 2; }));
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& [id, msgID] : messages) EXPECT_EQ(msgID, id == a->UniqueID() ? 1 : 2);
}

// The receivers below go away while their tasks keep sending; under AddressSanitizer a handler
// reaching the freed receiver would fail the run.
TEST(Tasks, NothingReachesAReceiverThatWasDestroyed) {
    struct MonitoredReceiver {
        std::vector<int> got;
        TOmniEventMonitor monitor;
        MonitoredReceiver() {
            monitor.OnTaskMessage = [this](const IOmniTaskControlPtr&, TOmniMessage& m) { got.push_back(*m.Object<int>()); };
            monitor.OnTaskTerminated = [this](const IOmniTaskControlPtr&) { got.push_back(-1); };
        }
    };
    struct OwningReceiver {
        std::vector<int> got;
        IOmniTaskControlPtr task;
    };
    std::atomic<int> sent{0};
    std::atomic<int> stopped{0};
    auto sender = [&sent, &stopped](IOmniTask& t) {
        for (int i = 0; !t.Terminated(); ++i) {
            t.Send(0, std::make_unique<int>(i));
            ++sent;
            QThread::usleep(50);
        }
        ++stopped;
    };
    // Runs the event loop while the task sends a good many more messages, or has ended.
    auto whileMoreAreSent = [&sent](const IOmniTaskControlPtr& task) {
        const int before = sent;
        return ProcessEventsUntil([&] { return sent > before + 20 || task->Finished(); });
    };

    // A receiver with its own monitor; the task control lives on in the test.
    {
        auto receiver = std::make_unique<MonitoredReceiver>();
        auto task = receiver->monitor.Monitor(CreateTask(sender, "monitored"))->Run();
        ASSERT_TRUE(ProcessEventsUntil([&] { return receiver->got.size() > 10; }));
        receiver.reset();
        EXPECT_TRUE(whileMoreAreSent(task)); // messages on their way find no receiver
        EXPECT_TRUE(task->Terminate(INFINITE));
        DrainEvents(); // and neither does the termination
    }
    // A receiver holding the control; it goes without stopping the task first.
    {
        auto receiver = std::make_unique<OwningReceiver>();
        OwningReceiver* r = receiver.get();
        receiver->task = CreateTask(sender, "owned")
                             ->OnMessage([r](const IOmniTaskControlPtr&, TOmniMessage& m) { r->got.push_back(*m.Object<int>()); })
                             ->OnTerminated([r](const IOmniTaskControlPtr&) { r->got.push_back(-1); })
                             ->Run();
        ASSERT_TRUE(ProcessEventsUntil([&] { return r->got.size() > 10; }));
        receiver.reset(); // releasing the control asks the worker to stop and lets its thread go
        EXPECT_TRUE(ProcessEventsUntil([&] { return stopped == 2; }));
        DrainEvents(); // its last messages and the termination find no receiver
    }
}

TEST(Tasks, AHandlerMayReleaseItsOwnTask) {
    IOmniTaskControlPtr task;
    bool terminated = false;
    task = CreateTask([](IOmniTask& t) { t.Send(1); }, "released")
               ->OnMessage([&](const IOmniTaskControlPtr&, TOmniMessage&) {})
               ->OnTerminated([&](const IOmniTaskControlPtr& t) {
                   EXPECT_EQ(t, task);
                   task.reset(); // the termination handler clears the slot that holds the task
                   terminated = true;
               })
               ->Run();
    ASSERT_TRUE(ProcessEventsUntil([&] { return terminated; }));
    EXPECT_FALSE(task);
}

TEST(Tasks, ReaderWriterLockSharesReadersAndExcludesAWriter) {
    TOmniMREW lock;
    std::shared_lock first(lock);
    EXPECT_TRUE(lock.try_lock_shared()); // a second reader enters
    lock.unlock_shared();
    EXPECT_FALSE(lock.try_lock()); // a writer does not
    first.unlock();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();

    TOmniCS cs; // re-entrant: the queue's operations may run inside its own bracket
    std::lock_guard outer(cs);
    EXPECT_TRUE(cs.try_lock());
    cs.unlock();
}
