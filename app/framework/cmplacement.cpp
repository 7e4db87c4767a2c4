/*
 * Restores a window's bounds and maximised state from a settings key of its own and writes them
 * back. Both directions build the key from the section and the object name, so that name must be
 * set before either call and stay the same between runs.
 */
#include "app/framework/cmplacement.h"

#include "Common/xmlini.h"

#include <QWidget>

namespace app {

namespace {

QString PlacementKey(const QWidget& Form, const QString& Section) {
    return Section + QLatin1Char('\\') + Form.objectName();
}

// The rectangle's third and fourth numbers are the width and the height.
void SetBounds(QWidget& Form, const common::TRect& R) {
    Form.move(R.Left, R.Top);
    Form.resize(R.Right, R.Bottom);
}

void Maximize(QWidget& Form) { Form.setWindowState((Form.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized); }

} // namespace

void LoadFormPlacement(QWidget& Form, const common::TRect& DefaultRect, common::IXMLIni& Ini, bool DefaultMaximized,
                       const QString& Section) {
    if (!Ini.OpenKey(PlacementKey(Form, Section), false)) {
        SetBounds(Form, DefaultRect);
        if (DefaultMaximized) Maximize(Form);
        return;
    }
    // A window maximised at its first save has a key without "Rect"; DefaultRect then stands in
    // and goes through the same size test.
    const common::TRect stored = Ini.ReadRect(QStringLiteral("Rect"), DefaultRect);
    if (stored.Right > 100 && stored.Bottom > 100) SetBounds(Form, stored);
    if (Ini.ReadBool(QStringLiteral("Maximize"), DefaultMaximized)) Maximize(Form);
}

void SaveFormPlacement(const QWidget& Form, common::IXMLIni& Ini, const QString& Section) {
    Ini.OpenKey(PlacementKey(Form, Section), true);
    // The return for a minimised window relies on this value being written already; without it an
    // older True would stay.
    Ini.WriteBool(QStringLiteral("Maximize"), false);
    const Qt::WindowStates state = Form.windowState();
    if (state & Qt::WindowMinimized) return;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        Ini.WriteBool(QStringLiteral("Maximize"), true);
        return;
    }
    const QPoint at = Form.pos();
    Ini.WriteRect(QStringLiteral("Rect"), common::TRect{at.x(), at.y(), Form.width(), Form.height()});
}

} // namespace app
