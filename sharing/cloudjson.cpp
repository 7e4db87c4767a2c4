/*
 * Looks up values by key in JSON objects and converts them to text or integers. GetJSONValue does
 * the lookup for both kinds, but they treat a missing key differently: GetJSONProp returns an
 * empty string, while the integer readers throw. GetJSONInt builds on GetJSONInt64 and adds only
 * the narrower range check.
 */
#include "sharing/cloudjson.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>

namespace sharing {

namespace {

// Local to this source file, so callers elsewhere can catch it only as platform::Exception.
class EInvalidCast : public platform::Exception {
public:
    EInvalidCast() : platform::Exception("Invalid class typecast") {}
};

// QJsonValue reports integers as Double too; the variant's type shows whether a 64-bit integer is
// held. Reading it as one keeps values above 2^53 exact.
bool IsWholeNumber(const QJsonValue& V) {
    return V.isDouble() && V.toVariant().typeId() == QMetaType::LongLong;
}

} // namespace

std::optional<QJsonObject> ParseJSONObject(const QByteArray& Reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(Reply);
    // Covers text that fails to parse as well as a valid top-level array.
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonValue> GetJSONValue(const QJsonObject& O, const QString& ID) {
    const auto it = O.constFind(ID);
    if (it == O.constEnd())
        return std::nullopt;
    return *it;
}

QString GetJSONProp(const QJsonObject& O, const QString& ID) {
    const std::optional<QJsonValue> v = GetJSONValue(O, ID);
    if (!v)
        return {};
    switch (v->type()) {
    case QJsonValue::String:
        return v->toString();
    case QJsonValue::Bool:
        return v->toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // A JSON null gives the text "null", so it stays distinct from a missing key, which gives an
    // empty string.
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Double:
        return IsWholeNumber(*v) ? QString::number(v->toInteger())
                                 : QString::fromStdString(platform::FloatToStr(v->toDouble()));
    default:
        return QString::fromUtf8((v->isObject() ? QJsonDocument(v->toObject()) : QJsonDocument(v->toArray()))
                                     .toJson(QJsonDocument::Compact));
    }
}

QString GetJSONProp(const QByteArray& JSON, const QString& ID) {
    QByteArray ascii = JSON;
    for (char& c : ascii)
        if (static_cast<unsigned char>(c) > 127)
            c = '?';
    const QJsonDocument doc = QJsonDocument::fromJson(ascii);
    return doc.isObject() ? GetJSONProp(doc.object(), ID) : QString();
}

int64_t GetJSONInt64(const QJsonObject& O, const QString& ID) {
    const std::optional<QJsonValue> v = GetJSONValue(O, ID);
    if (!v || !v->isDouble())
        throw EInvalidCast();
    if (IsWholeNumber(*v))
        return v->toInteger();
    // A number beyond 64 bits arrives as a double; converting one out of range is undefined.
    // 2^63 is exact as a double, and every double below it converts.
    const double d = v->toDouble();
    constexpr double kLimit = 9223372036854775808.0;
    // The negated form also rejects NaN, for which both comparisons are false.
    if (!(d >= -kLimit && d < kLimit))
        throw EInvalidCast();
    // Truncates toward zero: 3.7 gives 3.
    return int64_t(d);
}

int32_t GetJSONInt(const QJsonObject& O, const QString& ID) {
    const int64_t n = GetJSONInt64(O, ID);
    // Checked at 64 bits before narrowing, so 2147483648 throws instead of wrapping to a negative
    // number.
    if (n < INT32_MIN || n > INT32_MAX)
        throw EInvalidCast();
    return int32_t(n);
}

QByteArray TrimJSON(const QByteArray& Text) {
    const qsizetype first = Text.indexOf('{');
    const qsizetype last = Text.lastIndexOf('}');
    // A missing "}" gives last = -1, which this test catches too. Otherwise the outermost braces
    // are kept: cb({"a":1}); gives {"a":1}.
    if (first < 0 || last < first)
        return {};
    return Text.mid(first, last - first + 1);
}

} // namespace sharing
