// The progress popup and its spinner.
#include "sharing/cloudbase.h"
#include "sharing/sendprogressdlg.h"
#include "sharing/xinfiniteprogress.h"

#include "fakeservice.h"
#include "sharingtestenv.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sharing;

TEST(SendProgressSpinner, Geometry) {
    struct Case {
        int w, h, segW, segH;
    } cases[] = {{100, 100, 10, 15}, {23, 50, 2, 3}, {10, 10, 2, 3}, {300, 200, 20, 30}, {130, 129, 14, 21}};
    for (const Case& c : cases) {
        TxInfiniteProgress p;
        p.resize(c.w, c.h);
        p.show();  // resize events arrive once shown
        EXPECT_EQ(p.SegmentSize(), QSize(c.segW, c.segH)) << c.w << "x" << c.h;
    }
    TxInfiniteProgress p;
    EXPECT_EQ(p.Interval(), 10);
    p.SetInterval(64);
    EXPECT_EQ(p.Interval(), 10);
    p.SetInterval(600);
    EXPECT_EQ(p.Interval(), 100);
}

TEST(SendProgressSpinner, FadesSegmentBySegmentAndTurnsAfterEachPass) {
    TxInfiniteProgress p;
    p.Colors().ActiveStart = 0xFF000000;
    p.Colors().ActiveFinish = 0xFF0060C0;
    p.Colors().Disabled = 0xFFFFFFFF;
    p.SetActive(true);
    p.SetActive(false);  // ticks are driven by the test
    EXPECT_EQ(p.Segment(5).FColor, 0xFFFFFFFFu);
    for (int tick = 0; tick < 7; ++tick) {
        p.Tick();
        const QRgb expected = qRgb(0, 0x60 * tick / 6 + ((0x60 * tick % 6) * 2 >= 6 ? 1 : 0),
                                   0xC0 * tick / 6 + ((0xC0 * tick % 6) * 2 >= 6 ? 1 : 0));
        EXPECT_EQ(p.Segment(0).FColor, expected) << tick;
    }
    EXPECT_EQ(p.CurrentSegment(), 1);
    for (int tick = 7; tick < 84; ++tick)
        p.Tick();
    EXPECT_EQ(p.Direction(), -1);
    EXPECT_EQ(p.CurrentSegment(), 0);
    EXPECT_EQ(p.Segment(11).FColor, 0xFF0060C0u);
    for (int tick = 0; tick < 84; ++tick)
        p.Tick();
    EXPECT_EQ(p.Direction(), 1);
    EXPECT_EQ(p.Segment(11).FColor, 0xFFFFFFFFu);
}

namespace {

class SendProgressPopup : public testing::Test {
protected:
    void SetUp() override {
        owner.resize(300, 200);
        owner.show();
        owner.activateWindow();
        QApplication::setActiveWindow(&owner);
        ASSERT_TRUE(sharingtest::WaitFor([&] { return QApplication::activeWindow() == &owner; }));
    }
    void TearDown() override { HideSendProgress(); }
    QMainWindow owner;
};

} // namespace

TEST_F(SendProgressPopup, DisablesTheActiveWindowUntilHidden) {
    ShowSendProgress(QStringLiteral("Connecting"));
    TSendProgressDialog* popup = SendProgressDialog();
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->size(), QSize(326, 130));
    EXPECT_EQ(popup->lbl1->text(), QStringLiteral("Connecting"));
    EXPECT_TRUE(popup->Progress->Active());
    EXPECT_FALSE(owner.isEnabled());
    // An empty message keeps the label; a second show replaces the popup and keeps the window disabled.
    popup->lbl1->setText(QStringLiteral("kept"));
    popup->Open(QString());
    EXPECT_EQ(popup->lbl1->text(), QStringLiteral("kept"));
    ShowSendProgress(QStringLiteral("Uploading"));
    EXPECT_FALSE(owner.isEnabled());
    try {
        struct THide {
            ~THide() { HideSendProgress(); }
        } hide;
        throw platform::Exception("upload failed");
    } catch (const platform::Exception&) {
    }
    EXPECT_EQ(SendProgressDialog(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
    HideSendProgress();  // nothing shown: nothing happens
}

TEST_F(SendProgressPopup, TurnsWhileARequestRuns) {
    sharingtest::TTestSettings settings;
    sharingtest::TFakeService& fake = sharingtest::TFakeService::Shared();
    TCloudBase client;
    ShowSendProgress(QStringLiteral("Connecting"));
    TSendProgressDialog* popup = SendProgressDialog();
    ASSERT_NE(popup, nullptr);
    static int run = 0;  // a gate of its own per run: a repeated test must not find it open
    const QString gate = QStringLiteral("popup-%1-%2").arg(QCoreApplication::applicationPid()).arg(++run);
    // While the request is held by the fake, frames of the popup are taken; the fake lets the
    // request go once the spinner was seen in two different positions.
    QList<QImage> frames;
    QTimer grabber;
    QObject::connect(&grabber, &QTimer::timeout, [&] {
        const QImage frame = popup->grab().toImage();
        if (frames.isEmpty() || frames.back() != frame)
            frames << frame;
        if (frames.size() >= 3)
            fake.Release(gate);
    });
    grabber.start(5);
    const QByteArray reply = client.HttpsGet(fake.HttpsUrl(QStringLiteral("/hold/") + gate));
    grabber.stop();
    EXPECT_EQ(reply, QByteArray("released"));
    EXPECT_GE(frames.size(), 3);
    EXPECT_TRUE(popup->isVisible());
    HideSendProgress();

    // A failing request: the popup still goes on the way out.
    ShowSendProgress(QStringLiteral("Connecting"));
    client.Port = sharingtest::TFakeService::ClosedPort();
    QByteArray response;
    try {
        struct THide {
            ~THide() { HideSendProgress(); }
        } hide;
        client.HttpsPost(QStringLiteral("127.0.0.1"), QStringLiteral("/x"), {}, {}, response);
    } catch (const EHttpError&) {
    }
    EXPECT_EQ(SendProgressDialog(), nullptr);
    EXPECT_TRUE(owner.isEnabled());
}
