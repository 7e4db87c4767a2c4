#pragma once
// A list control of known geometry for the control's tests: no frame and no scroll bars, so the
// viewport is exactly the widget; shown offscreen so that it lays out and paints.
#include "app/listview/easylistview.h"

#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace easytest {

inline void Prepare(app::TEasyListview& list, int width, int height) {
    list.setFrameShape(QFrame::NoFrame);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.resize(width, height);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_EQ(list.viewport()->size(), QSize(width, height));
}

// Count items captioned "0", "1", ... in the list's last group (a new one when there is none).
inline void AddNumbered(app::TEasyListview& list, int count, app::TEasyGroup* group = nullptr) {
    list.BeginUpdate();
    for (int i = 0; i < count; ++i) {
        app::TEasyItem* item = group ? list.AddItem(group) : list.AddItem();
        item->SetCaption(QString::number(i));
    }
    list.EndUpdate();
}

inline app::TEasyGroupStored* AddGroup(app::TEasyListview& list, std::int64_t key, const QString& caption) {
    auto group = std::make_unique<app::TEasyGroupStored>();
    group->SetKey(key);
    group->SetCaption(caption);
    return static_cast<app::TEasyGroupStored*>(list.AddGroup(std::move(group)));
}

// The captions of the given items, joined by spaces.
inline std::string Captions(const std::vector<app::TEasyItem*>& items) {
    std::string text;
    for (const app::TEasyItem* item : items) text += (text.empty() ? "" : " ") + item->Caption().toStdString();
    return text;
}

// The centre of the item's cell in viewport coordinates.
inline QPoint CentreOf(const app::TEasyListview& list, const app::TEasyItem* item) {
    return list.ItemRectInViewport(item).center();
}

} // namespace easytest
