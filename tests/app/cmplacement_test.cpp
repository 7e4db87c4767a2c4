// Window placement in the settings store: what is restored, what is kept, what a maximised or
// minimised window writes.
#include "app/framework/cmplacement.h"

#include "Common/xmlini.h"

#include "common/qtprinters.h"
#include "guiapp.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The four numbers are left, top, width and height, as the expected QRect(10, 20, 640, 480) shows.
const common::TRect kDefault{10, 20, 640, 480};

// An absent optional means that the value is not written at all, which differs from writing an
// empty or unreadable one.
struct TStored {
    std::optional<QString> rect;
    std::optional<QString> maximize;
};

// Builds a store in memory. With neither value given, the key itself is not created, which is the
// "no key" case. Otherwise the form's key is left open for the caller.
std::unique_ptr<common::TXMLIni> StoreWith(const TStored& stored) {
    auto store = std::make_unique<common::TXMLIni>(QString());
    common::TXMLIni& ini = *store;
    if (stored.rect || stored.maximize) {
        ini.OpenKey(QStringLiteral("Desktop\\MainForm"), true);
        if (stored.rect) ini.WriteString(QStringLiteral("Rect"), *stored.rect);
        if (stored.maximize) ini.WriteString(QStringLiteral("Maximize"), *stored.maximize);
    }
    return store;
}

TEST(FormPlacement, LoadingTakesTheStoredBoundsOnlyWhenLargeEnough) {
    struct Case {
        const char* name;
        TStored stored;
        bool defaultMaximized;
        QRect expectedBounds;  // position and size
        bool expectMaximized;
    };
    // These bounds differ from both the default and every stored rectangle, so the result shows
    // which of the three was used.
    const QRect before(5, 6, 300, 200);
    // A stored rectangle is refused if either side is too small: 90 wide fails in one case, 100
    // high in another, and the form then stays at (5, 6) with 300x200. A missing or unreadable
    // rectangle gives the default instead. A stored Maximize wins over the default flag in both
    // directions and is applied even when the bounds are refused.
    const Case cases[] = {
        {"no key: defaults", {}, false, QRect(10, 20, 640, 480), false},
        {"no key: defaults, maximised", {}, true, QRect(10, 20, 640, 480), true},
        {"stored bounds", {"[100,50,800,600]", "False"}, true, QRect(100, 50, 800, 600), false},
        {"too narrow: bounds kept, still maximised", {"[100,100,90,500]", "True"}, false, before, true},
        {"too low: bounds kept", {"[100,100,500,100]", "False"}, false, before, false},
        {"no values: the default rectangle and maximised flag", {std::nullopt, "False"}, true, QRect(10, 20, 640, 480),
         false},
        {"unreadable rectangle: the default", {"[a,b,c,d]", std::nullopt}, true, QRect(10, 20, 640, 480), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto store = StoreWith(c.stored);
        common::TXMLIni& ini = *store;
        QWidget form;
        // The object name is part of the key: with "Desktop" it gives Desktop\MainForm, the key
        // that StoreWith fills.
        form.setObjectName(QStringLiteral("MainForm"));
        form.move(before.topLeft());
        form.resize(before.size());
        app::LoadFormPlacement(form, kDefault, ini, c.defaultMaximized, QStringLiteral("Desktop"));
        EXPECT_EQ(QRect(form.pos(), form.size()), c.expectedBounds);
        EXPECT_EQ(bool(form.windowState() & Qt::WindowMaximized), c.expectMaximized);
    }
}

TEST(FormPlacement, SavingAMaximisedWindowKeepsTheNormalBoundsOfAnEarlierRun) {
    common::TXMLIni ini{QString()};
    QWidget form;
    form.setObjectName(QStringLiteral("ImageMainForm"));
    form.move(30, 40);
    form.resize(700, 500);
    form.show();
    app::SaveFormPlacement(form, ini, QStringLiteral("Desktop"));
    // Opened in lower case and without permission to create, so this succeeds only if saving made
    // the key and lookup ignores case.
    ASSERT_TRUE(ini.OpenKey(QStringLiteral("desktop\\imagemainform"), false));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Rect"), {}), QStringLiteral("[30,40,700,500]"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Maximize"), {}), QStringLiteral("False"));

    form.showMaximized();
    app::SaveFormPlacement(form, ini, QStringLiteral("Desktop"));
    // The key opened above is still current after a second save. Rect has not changed: storing the
    // maximised size would lose the bounds to return to.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Rect"), {}), QStringLiteral("[30,40,700,500]"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Maximize"), {}), QStringLiteral("True"));

    // Restored: maximised, and un-maximising returns to the earlier bounds.
    QWidget again;
    again.setObjectName(QStringLiteral("ImageMainForm"));
    // The default flag is false, so the maximised state can only come from the store.
    app::LoadFormPlacement(again, kDefault, ini, false, QStringLiteral("Desktop"));
    EXPECT_TRUE(again.windowState() & Qt::WindowMaximized);
    again.setWindowState(Qt::WindowNoState);
    // Loading has to set the normal bounds as well as the maximised state, or there would be
    // nothing to go back to.
    EXPECT_EQ(QRect(again.pos(), again.size()), QRect(30, 40, 700, 500));
}

TEST(FormPlacement, AMinimisedWindowWritesOnlyThatItIsNotMaximised) {
    const auto store = StoreWith({"[1,2,300,400]", "True"});
    common::TXMLIni& ini = *store;
    QWidget form;
    form.setObjectName(QStringLiteral("MainForm"));
    form.move(50, 60);
    form.resize(500, 500);
    form.setWindowState(Qt::WindowMinimized);
    app::SaveFormPlacement(form, ini, QStringLiteral("Desktop"));
    // The form's own bounds of (50, 60) and 500x500 are not written while it is minimised.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Rect"), {}), QStringLiteral("[1,2,300,400]"));
    // The stored True is overwritten, so the next run does not open maximised.
    EXPECT_EQ(ini.ReadString(QStringLiteral("Maximize"), {}), QStringLiteral("False"));
}

} // namespace
