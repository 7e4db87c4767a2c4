/*
 * Reads and writes registered properties through variants, converting between what a caller
 * supplies and the plain form each property's accessors expect. A write by name looks up the
 * property in the object's table, converts the value for the property's kind, and only then calls
 * the registered writer. A read goes the other way and turns ordinals and bit sets into element
 * names. Values that do not fit end in one exception type that carries the property's name.
 */
#include "Common/properties.h"

#include "Common/wordutils.h"
#include "platform/rtl/arith.h"
#include "platform/rtl/numformat.h"

#include <cmath>

namespace common {

namespace {

// Marked noreturn because Converted ends with this call and has no value to return after it.
[[noreturn]] void ConvertError(const TPropertyInfo& info, const QVariant& value) {
    throw EPropertyError(QStringLiteral("Invalid value \"%1\" for property %2").arg(value.toString(), info.Name).toStdString());
}

bool IsText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

bool IsNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// Returns the ordinal of the named element, or -1 when there is none; for a boolean the names are
// False and True, so 1 means true.
int ElementIndex(const TPropertyInfo& info, const QString& name) {
    for (qsizetype i = 0; i < info.ElementNames.size(); ++i)
        if (TextEquals(info.ElementNames[i], name)) return static_cast<int>(i);
    return -1;
}

// A whole number from a variant: text as the runtime reads integers, fractions rounded.
std::optional<int64_t> ToInteger(const QVariant& v) {
    if (IsText(v)) return platform::ParseInt(v.toString().toStdString());
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        // The bound lies just under the int64 limit of about 9.22e18, so the rounded result always
        // fits; NaN and infinities have no integer form.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
        return platform::RoundHalfEven(d);
    }
    // Above INT64_MAX the signed conversion below would wrap to a negative number, which could
    // then pass a range check.
    if (v.typeId() == QMetaType::ULongLong && v.toULongLong() > uint64_t(INT64_MAX)) return std::nullopt;
    if (IsNumber(v)) return v.toLongLong();
    return std::nullopt;
}

// Each case returns the plain form on success; a value that does not fit leaves the switch and
// reaches the error at the end. An invalid variant is accepted only for a string, where it becomes
// empty text.
QVariant Converted(const TPropertyInfo& info, const QVariant& value) {
    switch (info.Kind) {
    case TPropertyKind::pkString:
        if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        if (value.typeId() == QMetaType::Double) return QString::fromStdString(platform::FloatToStr(value.toDouble()));
        if (IsText(value) || IsNumber(value) || !value.isValid()) return value.toString();
        break;
    case TPropertyKind::pkInteger:
        // The range is that of the field's own type, and the writer narrows with a plain cast.
        // Without this check, 300 written to an 8-bit unsigned field would be stored as 44 instead
        // of raising an error.
        if (const auto n = ToInteger(value); n && *n >= info.MinValue && *n <= info.MaxValue)
            return QVariant(static_cast<qlonglong>(*n));
        break;
    case TPropertyKind::pkFloat:
        if (IsText(value)) {
            if (const auto d = platform::ParseFloat(value.toString().toStdString())) return *d;
        } else if (IsNumber(value)) {
            return value.toDouble();
        }
        break;
    case TPropertyKind::pkBoolean:
    case TPropertyKind::pkEnumeration: {
        const int count = static_cast<int>(info.ElementNames.size());
        if (IsText(value)) {
            const int index = ElementIndex(info, value.toString());
            if (index >= 0) return info.Kind == TPropertyKind::pkBoolean ? QVariant(index == 1) : QVariant(index);
        } else if (const auto n = ToInteger(value); n && *n >= 0 && *n < count) {
            // A boolean has two elements, so the number 2 is refused here rather than taken as
            // true.
            return info.Kind == TPropertyKind::pkBoolean ? QVariant(*n == 1) : QVariant(static_cast<int>(*n));
        }
        break;
    }
    case TPropertyKind::pkSet: {
        if (!IsText(value)) {
            if (const auto n = ToInteger(value); n && *n >= 0 && *n <= UINT32_MAX) return QVariant(static_cast<uint>(*n));
            break;
        }
        QString text = TrimBlanks(value.toString());
        // Brackets are optional, and empty parts are skipped, so "[]" gives the empty set.
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) text = text.mid(1, text.size() - 2);
        uint bits = 0;
        for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int index = ElementIndex(info, TrimBlanks(item));
            // One unknown name rejects the whole text. The limit of 31 keeps the shift below
            // within the 32 bits of the mask.
            if (index < 0 || index > 31) ConvertError(info, value);
            // With elements a, b, c the text "[a, c]" sets bits 0 and 2, giving 5.
            bits |= 1u << index;
        }
        return QVariant(bits);
    }
    case TPropertyKind::pkObject:
        break;
    }
    ConvertError(info, value);
}

} // namespace

const TPropertyInfo* TPropertyTable::Find(const QString& Name) const {
    for (const TPropertyInfo& info : FItems)
        if (TextEquals(info.Name, Name)) return &info;
    return nullptr;
}

QVariant GetPropValue(const TPublished& Object, const TPropertyInfo& Info) {
    if (!Info.Read) return {};
    const QVariant value = Info.Read(Object);
    switch (Info.Kind) {
    case TPropertyKind::pkEnumeration: {
        const int index = value.toInt();
        // An ordinal without a name comes back as its digits, so the read itself does not fail.
        return index >= 0 && index < Info.ElementNames.size() ? Info.ElementNames[index] : QString::number(index);
    }
    case TPropertyKind::pkSet: {
        QStringList names;
        const uint bits = value.toUInt();
        for (int i = 0; i < Info.ElementNames.size() && i < 32; ++i)
            if (bits & (1u << i)) names << Info.ElementNames[i];
        return names.join(QLatin1Char(','));
    }
    default:
        return value;
    }
}

QString GetPropText(const TPublished& Object, const TPropertyInfo& Info) {
    const QVariant value = GetPropValue(Object, Info);
    switch (Info.Kind) {
    case TPropertyKind::pkBoolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TPropertyKind::pkFloat: return QString::fromStdString(platform::FloatToStr(value.toDouble()));
    default: return value.toString();
    }
}

// Conversion finishes before the writer runs, so a rejected value leaves the field untouched.
void SetPropValue(TPublished& Object, const TPropertyInfo& Info, const QVariant& Value) {
    if (!Info.Write) throw EPropertyError(QStringLiteral("Property %1 is read-only").arg(Info.Name).toStdString());
    Info.Write(Object, Converted(Info, Value));
}

void SetPropValue(TPublished& Object, const QString& Name, const QVariant& Value) {
    const TPropertyInfo* info = Object.Properties().Find(Name);
    if (!info) throw EPropertyError(QStringLiteral("Unknown property %1").arg(Name).toStdString());
    SetPropValue(Object, *info, Value);
}

} // namespace common
