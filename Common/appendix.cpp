/*
 * Attaches named values to objects by address, so that their classes need no member for them. A
 * request looks the address up in the collection's hash and creates an appendix when there is
 * none. The appendix keeps its first value in a lone record and moves to a name list when a second
 * name arrives. Removal, by a caller or by a QObject's destroyed signal, deletes the appendix and
 * the objects it holds as auto-free, so pointers to it end there.
 */
#include "Common/appendix.h"

namespace common {

QVariant ObjectVariant(QObject* obj) { return QVariant::fromValue(obj); }

QObject* VariantObject(const QVariant& value) {
    // The type must be exactly QObject*: a variant made from a QWidget* gives null, so pointers
    // have to be stored through ObjectVariant.
    return value.metaType() == QMetaType::fromType<QObject*>() ? value.value<QObject*>() : nullptr;
}

namespace {

void FreeValue(TAppendixValue* record) {
    if (record->FAutoFree) delete VariantObject(record->Value);
    delete record;
}

// Stores a value in a record. An auto-free object that the new value replaces is deleted: a
// replaced owned object would otherwise be lost.
void Store(TAppendixValue& record, const QVariant& value, bool autoFree) {
    // Read before Value is overwritten, while the record still names the old object. Storing the
    // same object again with autoFree false keeps it alive and only ends the ownership.
    QObject* old = record.FAutoFree ? VariantObject(record.Value) : nullptr;
    record.Value = value;
    record.FAutoFree = autoFree;
    if (old && old != VariantObject(value)) delete old;
}

} // namespace

// ---- TAppendixValueList ---------------------------------------------------------------------

TAppendixValueList::~TAppendixValueList() {
    for (int i = 0; i < list_.Count(); ++i) FreeValue(list_.GetObject(i));
}

PAppendixValue TAppendixValueList::Add(const QString& name) {
    if (PAppendixValue existing = list_.Get(name)) return existing;
    auto record = new TAppendixValue{name, false, {}};
    list_.Add(name, record);
    return record;
}

void TAppendixValueList::Add(const QString& name, PAppendixValue p) {
    if (!list_.Exists(name)) list_.Add(name, p);
}

PAppendixValue TAppendixValueList::Get(const QString& name) const { return list_.Get(name); }

// ---- TAppendix ------------------------------------------------------------------------------

TAppendix::~TAppendix() {
    // The unique_ptr alone would delete the record but not its auto-free object.
    if (single_) FreeValue(single_.release());
}

void TAppendix::Add(const QString& name, const QVariant& value) { Set(name, value, false); }

void TAppendix::Add(const QString& name, QObject* obj, bool autoFree) { Set(name, ObjectVariant(obj), autoFree); }

void TAppendix::Set(const QString& name, const QVariant& value, bool autoFree) {
    if (!list_ && !single_) single_.reset(new TAppendixValue{name, false, {}});
    if (!list_ && single_->FName == name) {
        Store(*single_, value, autoFree);
        return;
    }
    if (!list_) {
        list_ = std::make_unique<TAppendixValueList>();
        // The name is copied first because release() empties single_ and the evaluation order of
        // arguments is not fixed. After "layout", a Set of "Layout" fails the exact comparison
        // above, builds the list and then finds the moved record, since the list ignores case.
        const QString first = single_->FName;
        list_->Add(first, single_.release());
    }
    Store(*list_->Add(name), value, autoFree);
}

QVariant TAppendix::GetValues(const QString& name) const {
    if (list_) {
        const PAppendixValue record = list_->Get(name);
        return record ? record->Value : QVariant();
    }
    if (single_ && single_->FName == name) return single_->Value;
    return {};
}

void TAppendix::Clear() {
    // Remove deletes this very object, so no member may be touched after it.
    if (owner_) {
        owner_->Remove(this);
        return;
    }
    list_.reset();
    if (single_) FreeValue(single_.release());
}

// ---- TAppendixCollection --------------------------------------------------------------------

TAppendixCollection::~TAppendixCollection() {
    Q_ASSERT_X(hash_.Count() == 0, "TAppendixCollection", "Some appendix did not destroyed");
    while (hash_.Count() > 0) Remove(reinterpret_cast<const void*>(hash_.GetKey(0)));
}

TLinkAppendix* TAppendixCollection::Find(const void* obj) const {
    return static_cast<TLinkAppendix*>(hash_.Get(reinterpret_cast<intptr_t>(obj)));
}

TLinkAppendix* TAppendixCollection::Appendix(const void* obj) {
    if (TLinkAppendix* existing = Find(obj)) return existing;
    auto appendix = new TLinkAppendix(this);
    hash_.Add(reinterpret_cast<intptr_t>(obj), appendix);
    return appendix;
}

TLinkAppendix* TAppendixCollection::Appendix(QObject* obj) {
    const intptr_t key = reinterpret_cast<intptr_t>(obj);
    if (TLinkAppendix* existing = Find(obj)) return existing;
    TLinkAppendix* appendix = Appendix(static_cast<const void*>(obj));
    // The notice captures the address as a number, as the object is already being destroyed when
    // it runs. A null obj gets an appendix under key 0 and no notice.
    if (obj)
        notices_[key] = QObject::connect(obj, &QObject::destroyed, this, [this, key] {
            Remove(reinterpret_cast<const void*>(key));
        });
    return appendix;
}

void TAppendixCollection::Remove(const void* obj) {
    const intptr_t key = reinterpret_cast<intptr_t>(obj);
    TLinkAppendix* appendix = Find(obj);
    if (!appendix) return;
    if (auto it = notices_.find(key); it != notices_.end()) {
        QObject::disconnect(it->second);
        notices_.erase(it);
    }
    // The entry goes before the appendix is deleted: that may destroy auto-free objects whose own
    // notices call Remove again, and they must find the hash without this entry.
    hash_.Delete(key);
    delete appendix;
}

void TAppendixCollection::Remove(const TAppendix* appendix) {
    for (int i = 0; i < hash_.Count(); ++i)
        if (static_cast<TAppendix*>(static_cast<TLinkAppendix*>(hash_.GetValue(i))) == appendix) {
            Remove(reinterpret_cast<const void*>(hash_.GetKey(i)));
            return;
        }
}

TAppendixCollection& AppendixCollection() {
    static TAppendixCollection collection;
    return collection;
}

TAppendix* GetAppendix(QObject* obj) { return AppendixCollection().Appendix(obj); }

TLinkAppendix* GetLinkAppendix(QObject* obj) { return AppendixCollection().Appendix(obj); }

} // namespace common
