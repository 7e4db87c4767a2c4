/*
 * Keeps records as rows of variants and changes them only through one edit buffer. Append or Edit
 * fills the buffer, SetValue changes it, and Post moves it into the rows and brings the index up
 * to date, while Cancel drops it. The index maps a field's text to a record number, so lookups see
 * posted values only.
 */
#include "app/filestore/memtable.h"

#include "Common/fileutils.h"

#include <stdexcept>

namespace app {

// OnGetText comes first and also receives null values, so each handler has to deal with null
// itself.
QString TMemField::Text(const QVariant& Value) const {
    if (OnGetText) return OnGetText(Value);
    if (Value.isNull()) return {};
    // A date is stored as its day count; people read it in their own date and time format.
    if (DataType == TMemFieldType::ftDateTime) return common::DateTimeToStr(Value.toDouble());
    return Value.toString();
}

TMemField& TMemTable::AddField(const QString& Name, TMemFieldType Type, int Size) {
    if (Active()) throw std::logic_error("fields are defined while the table is closed");
    auto field = std::make_unique<TMemField>();
    field->FieldName = Name;
    field->DataType = Type;
    field->Size = Size;
    // The index is the field's position in every record, which is why fields cannot be added once
    // the table is open.
    field->FIndex = FieldCount();
    FFields.push_back(std::move(field));
    return *FFields.back();
}

TMemField* TMemTable::FindField(const QString& Name) const {
    for (const auto& field : FFields)
        if (field->FieldName.compare(Name, Qt::CaseInsensitive) == 0) return field.get();
    return nullptr;
}

void TMemTable::Open() {
    if (Active()) return;
    FState = TState::dsBrowse;
}

// The fields and the choice of index field survive, so a reopened table indexes its new records
// again.
void TMemTable::Close() {
    FRecords.clear();
    FBuffer.clear();
    FIndex.clear();
    FRecNo = 0;
    FState = TState::dsInactive;
}

void TMemTable::AddIndex(const TMemField& Field, bool CaseSensitive) {
    FIndexField = &Field;
    FIndexCaseSensitive = CaseSensitive;
    FIndex.clear();
    for (int r = 1; r <= RecordCount(); ++r)
        Reindex(r);
}

QString TMemTable::IndexKey(const QVariant& Value) const {
    const QString text = Value.toString();
    return FIndexCaseSensitive ? text : text.toCaseFolded();
}

// The key is removed only if it points to this record: when records 2 and 5 share a value,
// unindexing 5 leaves the entry of 2.
void TMemTable::Unindex(int RecNo) {
    if (!FIndexField) return;
    const QString key = IndexKey(FRecords[RecNo - 1][FIndexField->Index()]);
    auto it = FIndex.find(key);
    if (it != FIndex.end() && it.value() == RecNo) FIndex.erase(it);
}

void TMemTable::Reindex(int RecNo) {
    if (!FIndexField) return;
    const QVariant& value = FRecords[RecNo - 1][FIndexField->Index()];
    if (value.isNull()) return;
    // The first record of a value keeps the key.
    const QString key = IndexKey(value);
    auto it = FIndex.find(key);
    if (it == FIndex.end()) FIndex.insert(key, RecNo);
    else if (it.value() > RecNo) it.value() = RecNo;
}

bool TMemTable::SetRecNo(int Value) {
    // Posting comes before the range check, so a pending new record counts: with 3 records and an
    // open insert, SetRecNo(4) succeeds. The edit is posted even when the result is false.
    if (FState == TState::dsEdit || FState == TState::dsInsert) Post();
    if (Value < 1 || Value > RecordCount()) return false;
    FRecNo = Value;
    return true;
}

bool TMemTable::Locate(const QString& Value) {
    const int recNo = Lookup(Value);
    return recNo > 0 && SetRecNo(recNo);
}

int TMemTable::Lookup(const QString& Value) const {
    if (!FIndexField) throw std::logic_error("the table has no index");
    return FIndex.value(IndexKey(Value), 0);
}

void TMemTable::Append() {
    if (!Active()) throw std::logic_error("the table is closed");
    if (FState != TState::dsBrowse) Post();
    FBuffer.assign(FFields.size(), QVariant());
    FState = TState::dsInsert;
}

void TMemTable::Edit() {
    if (!Active()) throw std::logic_error("the table is closed");
    // An edit or insert already open goes on with its buffer, so values set before a second call
    // are kept.
    if (FState != TState::dsBrowse) return;
    if (FRecNo == 0) throw std::logic_error("no current record to edit");
    FBuffer = FRecords[FRecNo - 1];
    FState = TState::dsEdit;
}

void TMemTable::Post() {
    if (FState == TState::dsInsert) {
        FRecords.push_back(std::move(FBuffer));
        FRecNo = RecordCount();
        Reindex(FRecNo);
    } else if (FState == TState::dsEdit) {
        // The old key is computed from the stored row, so it has to go before the row is
        // overwritten.
        Unindex(FRecNo);
        FRecords[FRecNo - 1] = std::move(FBuffer);
        Reindex(FRecNo);
    } else {
        return;
    }
    FBuffer.clear();
    FState = TState::dsBrowse;
}

void TMemTable::Cancel() {
    if (FState == TState::dsEdit || FState == TState::dsInsert) {
        FBuffer.clear();
        FState = TState::dsBrowse;
    }
}

QVariant TMemTable::Value(const TMemField& Field) const {
    if (FState == TState::dsEdit || FState == TState::dsInsert) return FBuffer[Field.Index()];
    return Value(FRecNo, Field);
}

QVariant TMemTable::Value(int RecNo, const TMemField& Field) const {
    if (RecNo < 1 || RecNo > RecordCount()) return {};
    return FRecords[RecNo - 1][Field.Index()];
}

void TMemTable::SetValue(const TMemField& Field, const QVariant& Value) {
    if (FState != TState::dsEdit && FState != TState::dsInsert)
        throw std::logic_error("the table is not in edit mode");
    QVariant value = Value;
    const bool text = Field.DataType == TMemFieldType::ftWideString || Field.DataType == TMemFieldType::ftString;
    // A Size of 0 means no limit; with 64, a text of 70 characters keeps its first 64.
    if (text && Field.Size > 0 && !value.isNull() && value.toString().size() > Field.Size)
        value = value.toString().left(Field.Size);
    FBuffer[Field.Index()] = value;
}

} // namespace app
