#pragma once
// Published properties by explicit registration: a class that wants some of its fields reached by
// name (command keys, saved options, message handlers) derives from TPublished and returns a static
// TPropertyTable built next to the class:
//
//   const TPropertyTable& TResizeOptions::Properties() const {
//       static const TPropertyTable table = TPropertyTable::Of<TResizeOptions>()
//           .Add("Width", &TResizeOptions::Width)
//           .AddEnum("Filter", &TResizeOptions::Filter, {"rfNone", "rfLanczos"})
//           .AddObject("Jpeg", &TResizeOptions::Jpeg);
//       return table;
//   }
//
// Values pass as QVariant and are converted like an assignment of a variant: texts to numbers,
// element names to enumerations and sets. A value that does not fit raises EPropertyError.
#include "platform/rtl/exception.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace common {

class EPropertyError : public platform::Exception {
public:
    using Exception::Exception;
};

enum class TPropertyKind { pkBoolean, pkInteger, pkFloat, pkString, pkEnumeration, pkSet, pkObject };

class TPublished;

struct TPropertyInfo {
    QString Name;
    TPropertyKind Kind = TPropertyKind::pkString;
    QStringList ElementNames;  // enumerations and sets: the names of ordinals 0, 1, 2...
    int64_t MinValue = 0, MaxValue = 0;  // integers: the range of the field

    // Values in their plain form: bool, qlonglong, double, QString, the ordinal (int) of an
    // enumeration, the bits (uint) of a set. Write is empty for a read-only property.
    std::function<QVariant(const TPublished&)> Read;
    std::function<void(TPublished&, const QVariant&)> Write;
    // Object properties: the object, or none.
    std::function<TPublished*(TPublished&)> Object;

    bool IsEnumerated() const { return Kind == TPropertyKind::pkBoolean || Kind == TPropertyKind::pkEnumeration; }
};

class TPropertyTable {
public:
    template <class C>
    class Builder;
    template <class C>
    static Builder<C> Of();

    // Names compare ignoring ASCII letter case; none: nullptr.
    const TPropertyInfo* Find(const QString& Name) const;
    const std::vector<TPropertyInfo>& Items() const { return FItems; }

private:
    std::vector<TPropertyInfo> FItems;
};

class TPublished {
public:
    virtual ~TPublished() = default;
    virtual const TPropertyTable& Properties() const = 0;
};

// Reading: enumerations and sets come back as their element names ("rfLanczos", "a,b"), like a
// variant that prefers strings; the rest in their plain form.
QVariant GetPropValue(const TPublished& Object, const TPropertyInfo& Info);
// The value as text: "True"/"False", numbers with "." as decimal separator.
QString GetPropText(const TPublished& Object, const TPropertyInfo& Info);
// Raises EPropertyError when the value cannot be converted or the property cannot be written.
void SetPropValue(TPublished& Object, const TPropertyInfo& Info, const QVariant& Value);
// The same by name; an unknown name raises EPropertyError too.
void SetPropValue(TPublished& Object, const QString& Name, const QVariant& Value);

// ---- Building a table ----------------------------------------------------------------------------

template <class C>
class TPropertyTable::Builder {
public:
    // Takes over every property of a base class's table.
    Builder& Inherit(const TPropertyTable& Base) {
        for (const TPropertyInfo& info : Base.Items()) FTable.FItems.push_back(info);
        return *this;
    }

    // bool, integer, floating-point and QString fields.
    template <class T>
    Builder& Add(const char* Name, T C::*Field) {
        TPropertyInfo info;
        info.Name = QString::fromUtf8(Name);
        if constexpr (std::is_same_v<T, bool>) {
            info.Kind = TPropertyKind::pkBoolean;
            info.ElementNames = {QStringLiteral("False"), QStringLiteral("True")};
            info.Read = [Field](const TPublished& o) { return QVariant(Self(o).*Field); };
            info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = v.toBool(); };
        } else if constexpr (std::is_integral_v<T>) {
            info.Kind = TPropertyKind::pkInteger;
            info.MinValue = static_cast<int64_t>(std::numeric_limits<T>::min());
            if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(int64_t))
                info.MaxValue = std::numeric_limits<int64_t>::max();
            else
                info.MaxValue = static_cast<int64_t>(std::numeric_limits<T>::max());
            info.Read = [Field](const TPublished& o) { return QVariant(static_cast<qlonglong>(Self(o).*Field)); };
            info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = static_cast<T>(v.toLongLong()); };
        } else if constexpr (std::is_floating_point_v<T>) {
            info.Kind = TPropertyKind::pkFloat;
            info.Read = [Field](const TPublished& o) { return QVariant(static_cast<double>(Self(o).*Field)); };
            info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = static_cast<T>(v.toDouble()); };
        } else {
            static_assert(std::is_same_v<T, QString>, "use AddEnum, AddSet or AddObject for this field");
            info.Kind = TPropertyKind::pkString;
            info.Read = [Field](const TPublished& o) { return QVariant(Self(o).*Field); };
            info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = v.toString(); };
        }
        FTable.FItems.push_back(std::move(info));
        return *this;
    }

    // An enumeration field; Names are its elements in the order of their values 0, 1, 2...
    template <class E>
        requires std::is_enum_v<E>
    Builder& AddEnum(const char* Name, E C::*Field, std::initializer_list<const char*> Names) {
        TPropertyInfo info = Named(Name, TPropertyKind::pkEnumeration, Names);
        info.Read = [Field](const TPublished& o) { return QVariant(static_cast<int>(Self(o).*Field)); };
        info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = static_cast<E>(v.toInt()); };
        FTable.FItems.push_back(std::move(info));
        return *this;
    }

    // A set kept as bits in an unsigned field: element i is bit i (at most 32 elements).
    template <std::unsigned_integral T>
    Builder& AddSet(const char* Name, T C::*Field, std::initializer_list<const char*> Names) {
        TPropertyInfo info = Named(Name, TPropertyKind::pkSet, Names);
        info.Read = [Field](const TPublished& o) { return QVariant(static_cast<uint>(Self(o).*Field)); };
        info.Write = [Field](TPublished& o, const QVariant& v) { Self(o).*Field = static_cast<T>(v.toUInt()); };
        FTable.FItems.push_back(std::move(info));
        return *this;
    }

    // An object held by the class, as a member or through a (smart) pointer that may be empty.
    template <class T>
    Builder& AddObject(const char* Name, T C::*Field) {
        TPropertyInfo info;
        info.Name = QString::fromUtf8(Name);
        info.Kind = TPropertyKind::pkObject;
        info.Object = [Field](TPublished& o) -> TPublished* {
            auto& member = Self(o).*Field;
            if constexpr (std::is_base_of_v<TPublished, T>) return &member;
            else return member ? &*member : nullptr;
        };
        FTable.FItems.push_back(std::move(info));
        return *this;
    }

    operator TPropertyTable() const { return FTable; }  // NOLINT: the builder ends in a table

private:
    static C& Self(TPublished& o) { return static_cast<C&>(o); }
    static const C& Self(const TPublished& o) { return static_cast<const C&>(o); }
    static TPropertyInfo Named(const char* Name, TPropertyKind Kind, std::initializer_list<const char*> Names) {
        TPropertyInfo info;
        info.Name = QString::fromUtf8(Name);
        info.Kind = Kind;
        for (const char* element : Names) info.ElementNames << QString::fromUtf8(element);
        return info;
    }

    TPropertyTable FTable;
};

template <class C>
TPropertyTable::Builder<C> TPropertyTable::Of() {
    static_assert(std::is_base_of_v<TPublished, C>, "published classes derive from TPublished");
    return Builder<C>();
}

} // namespace common
