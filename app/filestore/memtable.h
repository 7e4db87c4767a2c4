#pragma once
// A table of records held in memory: typed fields defined before it opens, records numbered from
// 1 in the order they were appended, one current record that is edited through a buffer and
// posted, and an optional index on one text field for finding a record by its value. Controls that
// show the table (list views) ask ControlsDisabled() before repainting during bulk loads.
// Main thread only.
#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace app {

enum class TMemFieldType { ftWideString, ftString, ftInteger, ftBoolean, ftDateTime, ftLargeInt, ftFloat };

class TMemField {
public:
    QString FieldName;
    TMemFieldType DataType = TMemFieldType::ftWideString;
    int Size = 0;  // characters of a text field; longer values are cut
    bool Visible = true;
    QString DisplayLabel;  // the column title; the field name when empty
    Qt::Alignment Alignment = Qt::AlignLeft;
    // The text shown for a value; without it, the value's own text (empty for null).
    std::function<QString(const QVariant& Value)> OnGetText;

    int Index() const { return FIndex; }
    QString Title() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }
    QString Text(const QVariant& Value) const;

private:
    friend class TMemTable;
    int FIndex = -1;
};

class TMemTable {
public:
    enum class TState { dsInactive, dsBrowse, dsEdit, dsInsert };

    TMemTable() = default;
    TMemTable(const TMemTable&) = delete;
    TMemTable& operator=(const TMemTable&) = delete;

    // Fields are defined while the table is closed.
    TMemField& AddField(const QString& Name, TMemFieldType Type, int Size = 0);
    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TMemField& Field(int Index) { return *FFields[Index]; }
    const TMemField& Field(int Index) const { return *FFields[Index]; }
    // nullptr when there is no such field (names compare ignoring case).
    TMemField* FindField(const QString& Name) const;

    // Opening starts with no records; closing drops them.
    void Open();
    void Close();
    bool Active() const { return FState != TState::dsInactive; }
    TState State() const { return FState; }

    // Keeps a lookup of the field's text values to record numbers; CaseSensitive picks whether
    // "A" and "a" are the same key. One index per table.
    void AddIndex(const TMemField& Field, bool CaseSensitive);

    int RecordCount() const { return static_cast<int>(FRecords.size()); }
    // The current record's number, 0 when the table is empty.
    int RecNo() const { return FRecNo; }
    // Makes record Value current (posting an open edit first); false when there is no such record.
    bool SetRecNo(int Value);
    void First() { SetRecNo(1); }
    void Last() { SetRecNo(RecordCount()); }
    // Makes the record whose indexed field holds Value current; false when none.
    bool Locate(const QString& Value);
    // The record number of the indexed value, 0 when none; the current record stays.
    int Lookup(const QString& Value) const;

    // A new empty record at the end, current and in insert mode until Post.
    void Append();
    // Puts the current record into edit mode.
    void Edit();
    // Writes the edit buffer back to the record.
    void Post();
    void Cancel();

    // Values of the current record (its edit buffer while editing); null without a record.
    QVariant Value(const TMemField& Field) const;
    QVariant Value(int RecNo, const TMemField& Field) const;
    // Only in edit or insert mode; text is cut to the field's size.
    void SetValue(const TMemField& Field, const QVariant& Value);

    // Bulk loading: controls stop following the table until the matching enable.
    void DisableControls() { ++FDisabled; }
    void EnableControls() { if (FDisabled > 0) --FDisabled; }
    bool ControlsDisabled() const { return FDisabled > 0; }
    bool Loading = false;

private:
    QString IndexKey(const QVariant& Value) const;
    void Unindex(int RecNo);
    void Reindex(int RecNo);

    std::vector<std::unique_ptr<TMemField>> FFields;
    std::vector<std::vector<QVariant>> FRecords;
    std::vector<QVariant> FBuffer;
    TState FState = TState::dsInactive;
    int FRecNo = 0;
    int FDisabled = 0;
    const TMemField* FIndexField = nullptr;
    bool FIndexCaseSensitive = true;
    QHash<QString, int> FIndex;
};

} // namespace app
