#pragma once
// The files a user checked while viewing: a sorted list of full paths without duplicates. Adding
// and removing tell the browse page through TSelectFileNotify so that its check marks follow.
// Paths compare exactly: on this system two names that differ in letter case are two files.
#include <QString>
#include <QStringList>

namespace app {

class TCheckedFiles {
public:
    // Adds the path (a present one stays once) and sends sfmSelect in every case.
    void Add(const QString& FileName);
    // When present: deletes the path and sends sfmUnselect; otherwise nothing.
    void Remove(const QString& FileName);
    // Add when absent, Remove when present.
    void Invert(const QString& FileName);
    // Replaces the contents without sending anything.
    void SetText(const QString& Text);
    void Clear() { FItems.clear(); }

    bool Contains(const QString& FileName) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const QStringList& Items() const { return FItems; }
    QString Text() const;

private:
    // Where FileName is or would go; Found tells which.
    qsizetype Find(const QString& FileName, bool& Found) const;

    QStringList FItems;  // sorted by code units
};

} // namespace app
