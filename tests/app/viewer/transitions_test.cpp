// The slide show's transition frames: every effect starts on the old picture and ends on the new
// one exactly, shows a mix half way, and moves the parts it is meant to move; every effect number
// the viewer can draw stands for one of them.
#include "platform/graphics/transitions.h"

#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using platform::TTransitionEffect;
using platform::TTransitionFamily;

constexpr int W = 80, H = 60;
const QRgb Red = qRgb(255, 0, 0), Green = qRgb(0, 255, 0), Blue = qRgb(0, 0, 255), Yellow = qRgb(255, 255, 0);

// Left half one colour, right half another, so that moved halves can be told apart.
QImage Halves(QRgb Left, QRgb Right) {
    QImage image(W, H, QImage::Format_RGB32);
    image.fill(Left);
    QPainter(&image).fillRect(W / 2, 0, W / 2, H, QColor::fromRgb(Right));
    return image;
}

const QImage& From() {
    static const QImage image = Halves(Red, Green);
    return image;
}
const QImage& To() {
    static const QImage image = Halves(Blue, Yellow);
    return image;
}

TEST(Transitions, EveryEffectRunsFromTheOldPictureToTheNewOne) {
    for (int i = 0; i < platform::TransitionEffectKinds(); ++i) {
        const TTransitionEffect effect = platform::TransitionEffectKind(i);
        const QString name = platform::TransitionEffectName(effect);
        EXPECT_EQ(platform::TransitionFrame(From(), To(), effect, 0.0), From()) << name.toStdString();
        EXPECT_EQ(platform::TransitionFrame(From(), To(), effect, 1.0), To()) << name.toStdString();
        const QImage half = platform::TransitionFrame(From(), To(), effect, 0.5);
        EXPECT_NE(half, From()) << name.toStdString();
        EXPECT_NE(half, To()) << name.toStdString();
        // Progress out of range is held at the ends.
        EXPECT_EQ(platform::TransitionFrame(From(), To(), effect, -3.0), From()) << name.toStdString();
        EXPECT_EQ(platform::TransitionFrame(From(), To(), effect, 7.0), To()) << name.toStdString();
    }
}

TEST(Transitions, HalfWayEachFamilyShowsTheRightParts) {
    struct Case {
        TTransitionEffect effect;
        QPoint at;
        QRgb expected;
    };
    const Case cases[] = {
        // wipe left to right: the new picture's left half, the old picture's right half
        {{TTransitionFamily::Wipe, 0}, {20, 30}, Blue},
        {{TTransitionFamily::Wipe, 0}, {60, 30}, Green},
        {{TTransitionFamily::Wipe, 3}, {20, 50}, Blue},  // bottom to top
        {{TTransitionFamily::Wipe, 3}, {20, 10}, Red},
        {{TTransitionFamily::Wipe, 4}, {2, 2}, Blue},    // from the top-left corner
        {{TTransitionFamily::Wipe, 4}, {77, 57}, Green},
        {{TTransitionFamily::Wipe, 7}, {77, 57}, Yellow},  // from the bottom-right corner
        {{TTransitionFamily::Wipe, 7}, {2, 2}, Red},
        // push from the left: the new picture's right half enters, the old left half moves right
        {{TTransitionFamily::Push, 0}, {20, 30}, Yellow},
        {{TTransitionFamily::Push, 0}, {60, 30}, Red},
        {{TTransitionFamily::Push, 3}, {20, 10}, Red},    // push from the bottom: old bottom half up
        {{TTransitionFamily::Push, 3}, {20, 50}, Blue},
        {{TTransitionFamily::Push, 4}, {20, 30}, Yellow},  // cover from the left: the old stays
        {{TTransitionFamily::Push, 4}, {60, 30}, Green},
        {{TTransitionFamily::Push, 8}, {20, 30}, Green},   // uncover towards the left
        {{TTransitionFamily::Push, 8}, {60, 30}, Yellow},
        // zooms: a half-size new picture in the centre / the old one shrinking into it
        {{TTransitionFamily::Zoom, 0}, {30, 30}, Blue},
        {{TTransitionFamily::Zoom, 0}, {50, 30}, Yellow},
        {{TTransitionFamily::Zoom, 0}, {2, 2}, Red},
        {{TTransitionFamily::Zoom, 1}, {30, 30}, Red},
        {{TTransitionFamily::Zoom, 1}, {2, 2}, Blue},
        {{TTransitionFamily::Zoom, 5}, {77, 57}, Yellow},  // from the bottom-right corner
        {{TTransitionFamily::Zoom, 5}, {2, 2}, Red},
        // shapes
        {{TTransitionFamily::Shape, 0}, {39, 30}, Blue},   // circle opening
        {{TTransitionFamily::Shape, 0}, {0, 0}, Red},
        {{TTransitionFamily::Shape, 1}, {39, 30}, Red},    // circle closing
        {{TTransitionFamily::Shape, 1}, {0, 0}, Blue},
        {{TTransitionFamily::Shape, 5}, {20, 1}, Blue},    // horizontal blinds: each band half open
        {{TTransitionFamily::Shape, 5}, {20, 6}, Red},
        {{TTransitionFamily::Shape, 7}, {39, 5}, Blue},    // doors opening sideways
        {{TTransitionFamily::Shape, 7}, {5, 5}, Red},
        {{TTransitionFamily::Shape, 9}, {5, 3}, Blue},     // checkerboard: first cells open
        {{TTransitionFamily::Shape, 9}, {15, 3}, Red},     // the others not yet
        // through black: black half way
        {{TTransitionFamily::Fade, 1}, {20, 30}, qRgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const QImage frame = platform::TransitionFrame(From(), To(), c.effect, 0.5);
        EXPECT_EQ(frame.pixel(c.at), c.expected)
            << platform::TransitionEffectName(c.effect).toStdString() << " at " << c.at.x() << "," << c.at.y();
    }
    // The cross-fade mixes both pictures evenly.
    const QRgb mixed = platform::TransitionFrame(From(), To(), {TTransitionFamily::Fade, 0}, 0.5).pixel(20, 30);
    EXPECT_NEAR(qRed(mixed), 128, 2);
    EXPECT_NEAR(qBlue(mixed), 128, 2);
    EXPECT_EQ(qGreen(mixed), 0);
}

TEST(Transitions, FrameIsDrawnOnlyInsideItsArea) {
    QImage canvas(W + 20, H + 20, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        platform::DrawTransitionFrame(painter, QRect(10, 10, W, H), From(), To(), {TTransitionFamily::Push, 1}, 0.5);
    }
    EXPECT_EQ(canvas.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(W + 15, H + 15), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(10 + W - 1, 10 + H / 2), Blue);  // push from the right: new left half
    EXPECT_EQ(canvas.pixel(10, 10 + H / 2), Green);          // old right half moved left
}

TEST(Transitions, EveryEffectNumberStandsForAnEffectAndEveryEffectIsDrawn) {
    QSet<QString> names;
    for (int i = 0; i < platform::TransitionEffectKinds(); ++i)
        names.insert(platform::TransitionEffectName(platform::TransitionEffectKind(i)));
    EXPECT_EQ(names.size(), platform::TransitionEffectKinds()) << "two kinds share a name";

    QSet<QString> reached;
    for (platform::TIETransitionType n = 1; n <= platform::TransitionEffectCount; ++n) {
        const QString name = platform::TransitionEffectName(platform::TransitionEffectFor(n));
        ASSERT_FALSE(name.isEmpty()) << n;
        reached.insert(name);
    }
    EXPECT_EQ(reached, names);
    EXPECT_EQ(platform::TransitionEffectFor(1), (TTransitionEffect{TTransitionFamily::Fade, 0}));
    EXPECT_EQ(platform::TransitionEffectFor(1 + platform::TransitionEffectKinds()), platform::TransitionEffectFor(1));
    for (platform::TIETransitionType n : {0, -1, 250, 100000})
        EXPECT_EQ(platform::TransitionEffectFor(n), (TTransitionEffect{TTransitionFamily::Fade, 0})) << n;
}

} // namespace
