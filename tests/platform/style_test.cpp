#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/ui/style.h"

using namespace platform;

TEST(Style, CarbonMakesTheWholeApplicationDark) {
    // Before any style is chosen, and after asking for one that does not exist, nothing changes.
    EXPECT_FALSE(TrySetStyle("Aqua"));
    EXPECT_TRUE(ActiveStyleName().isEmpty());
    EXPECT_EQ(StylePanelColor(), QColor(Qt::black));

    ASSERT_TRUE(TrySetStyle("carbon"));
    EXPECT_EQ(ActiveStyleName(), "Carbon");
    const QPalette palette = QApplication::palette();
    EXPECT_LT(palette.color(QPalette::Window).lightness(), 80);
    EXPECT_LT(palette.color(QPalette::Base).lightness(), 80);
    EXPECT_GT(palette.color(QPalette::WindowText).lightness(), 180);
    EXPECT_GT(palette.color(QPalette::Text).lightness(), 180);
    EXPECT_EQ(StylePanelColor(), palette.color(QPalette::Window));

    // What a window shows: a menu bar over a tree, both drawn dark.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* menu = new QMenuBar;
    menu->addMenu("&File");
    layout->setMenuBar(menu);
    layout->addWidget(new QTreeView);
    window.resize(320, 240);
    window.show();
    const QImage shot = window.grab().toImage();
    for (const QPoint at : {QPoint(300, 10), QPoint(160, 150), QPoint(5, 230)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        EXPECT_LT(QColor(shot.pixel(at)).lightness(), 80);
    }
}
