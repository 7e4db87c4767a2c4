/*
 * Switches the running application to one dark look and remembers that it did. A successful
 * TrySetStyle installs the base widget style, a palette built from a fixed colour table and then a
 * style sheet, and records the name last. That recorded name is the only state kept here: while it
 * is empty, StylePanelColor gives black instead of the palette's window colour.
 */
#include "platform/ui/style.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace platform {
namespace {

QString activeStyle;

// The style sheet below repeats some of these values in hex, such as highlight 37, 94, 119 as
// #255e77 and text 230 as #e6e6e6, so a change here must be made there too.
struct CarbonColours {
    QColor panel{53, 53, 53};
    QColor base{42, 42, 42};
    QColor alternate{48, 48, 48};
    QColor button{60, 60, 60};
    QColor text{230, 230, 230};
    QColor disabledText{127, 127, 127};
    QColor highlight{37, 94, 119}; // the hot and pressed colour of the tool buttons
    QColor link{166, 202, 240};
};

QPalette CarbonPalette() {
    const CarbonColours c;
    QPalette p;
    p.setColor(QPalette::Window, c.panel);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternate);
    p.setColor(QPalette::ToolTipBase, c.base);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.disabledText);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades follow the button colour by percentage: from 60, lighter(130) gives 78 and
    // darker(130) about 46.
    p.setColor(QPalette::Light, c.button.lighter(130));
    p.setColor(QPalette::Midlight, c.button.lighter(115));
    p.setColor(QPalette::Mid, c.button.darker(130));
    p.setColor(QPalette::Dark, c.base.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::LinkVisited, c.link.darker(120));
    // setColor without a group writes all colour groups, so these Disabled entries must come after
    // the calls above or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.button);
    return p;
}

// What the palette alone does not reach: menu bars and menus, tool tips, splitter handles.
const char* CarbonStyleSheet = R"(
QMenuBar { background: #2d2d2d; color: #e6e6e6; }
QMenuBar::item:selected { background: #255e77; }
QMenu { background: #2d2d2d; color: #e6e6e6; border: 1px solid #1e1e1e; }
QMenu::item:selected { background: #255e77; color: #ffffff; }
QMenu::item:disabled { color: #7f7f7f; }
QMenu::separator { height: 1px; background: #454545; margin: 3px 6px; }
QToolTip { background: #2a2a2a; color: #e6e6e6; border: 1px solid #454545; }
QSplitter::handle { background: #2d2d2d; }
QTreeView, QListView { selection-background-color: #255e77; selection-color: #ffffff; }
)";

} // namespace

bool TrySetStyle(const QString& name) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || name.compare(QLatin1String("Carbon"), Qt::CaseInsensitive) != 0) return false;
    // Fusion draws every control from the palette, so the dark colours reach all of them.
    if (QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(base);
    QApplication::setPalette(CarbonPalette());
    app->setStyleSheet(QString::fromLatin1(CarbonStyleSheet));
    // Stores the fixed spelling, so a request for "carbon" is still reported as "Carbon".
    activeStyle = QStringLiteral("Carbon");
    return true;
}

QString ActiveStyleName() { return activeStyle; }

// Builds the palette anew on each call, so the result matches the table, not later changes to the
// application's palette.
QColor StylePanelColor() {
    if (activeStyle.isEmpty()) return QColor(Qt::black);
    return CarbonPalette().color(QPalette::Window);
}

} // namespace platform
