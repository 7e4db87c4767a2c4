#pragma once
// Appendices: named values attached to any object from outside, without its class knowing. The
// process-wide collection maps each object to its appendix, creates it on first request and, for a
// QObject, frees it when that object is destroyed (appendices of other objects are removed by
// their owners). Values are QVariants; an object reference may be auto-free, so that the appendix
// deletes the object with itself. The layout code keeps, for each parent widget, the layout frame
// shown in it under the name "layout".
//
// Names: an appendix holding one value compares its name exactly; once it holds several, names
// ignore letter case.
#include "Common/stringhash.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>
#include <unordered_map>

namespace common {

// An object reference as a variant (no ownership), and back: null for any other variant.
QVariant ObjectVariant(QObject* obj);
QObject* VariantObject(const QVariant& value);

struct TAppendixValue {
    QString FName;
    bool FAutoFree = false;  // the object in Value is deleted with the value
    QVariant Value;
};
using PAppendixValue = TAppendixValue*;

// Several values by name (ignoring case); owns its records.
class TAppendixValueList {
public:
    TAppendixValueList() = default;
    ~TAppendixValueList();  // frees every record, each with its auto-free object
    TAppendixValueList(const TAppendixValueList&) = delete;
    TAppendixValueList& operator=(const TAppendixValueList&) = delete;

    // The record of Name, created (empty, not auto-free) when absent.
    PAppendixValue Add(const QString& name);
    // Takes the existing record P under Name when Name is absent.
    void Add(const QString& name, PAppendixValue p);
    PAppendixValue Get(const QString& name) const;

private:
    TStringObjectHash<TAppendixValue> list_;
};

class TAppendixCollection;

class TAppendix {
public:
    explicit TAppendix(TAppendixCollection* owner = nullptr) : owner_(owner) {}
    virtual ~TAppendix();
    TAppendix(const TAppendix&) = delete;
    TAppendix& operator=(const TAppendix&) = delete;

    void Add(const QString& name, const QVariant& value);
    void Add(const QVariant& value) { Add(QStringLiteral("value"), value); }
    void Add(const QString& name, QObject* obj, bool autoFree);
    void Add(QObject* obj, bool autoFree) { Add(QStringLiteral("value"), obj, autoFree); }

    void SetValues(const QString& name, const QVariant& value) { Add(name, value); }
    // The value under Name, or an empty variant.
    QVariant GetValues(const QString& name) const;

    QVariant Value() const { return GetValues(QStringLiteral("value")); }
    void SetValue(const QVariant& value) { SetValues(QStringLiteral("value"), value); }
    QObject* Obj() const { return VariantObject(Value()); }
    void SetObj(QObject* obj) { SetValue(ObjectVariant(obj)); }

    // An appendix of a collection asks it to remove (and so delete) this appendix: it must not be
    // used afterwards. A free-standing one drops its values.
    void Clear();

private:
    void Set(const QString& name, const QVariant& value, bool autoFree);

    TAppendixCollection* owner_;
    std::unique_ptr<TAppendixValue> single_;     // exactly one value
    std::unique_ptr<TAppendixValueList> list_;  // several values
};

class TLinkAppendix : public TAppendix {
public:
    using TAppendix::TAppendix;
    // The object stored under Name, or null (also when the value is no object).
    QObject* GetObjects(const QString& name) const { return VariantObject(GetValues(name)); }
    void SetObjects(const QString& name, QObject* obj) { SetValues(name, ObjectVariant(obj)); }
};

class TAppendixCollection : public QObject {
public:
    TAppendixCollection() = default;
    // Every appendix must have been removed by now: one left is a programming error.
    ~TAppendixCollection() override;

    // The appendix of Obj, created when it has none. A QObject's appendix goes with it.
    TLinkAppendix* Appendix(QObject* obj);
    TLinkAppendix* Appendix(const void* obj);
    // Forgets and deletes the appendix of Obj; nothing when it has none.
    void Remove(const void* obj);
    void Remove(const TAppendix* appendix);
    int Count() const { return hash_.Count(); }

private:
    TLinkAppendix* Find(const void* obj) const;

    TIntegerPointerHash hash_;  // object address -> its TLinkAppendix, owned
    std::unordered_map<intptr_t, QMetaObject::Connection> notices_;
};

// The collection of the process, created on first use.
TAppendixCollection& AppendixCollection();
TAppendix* GetAppendix(QObject* obj);
TLinkAppendix* GetLinkAppendix(QObject* obj);

} // namespace common
