#include "sharing/cloudjson.h"

#include "platform/rtl/exception.h"
#include "platform/rtl/numformat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sharing {

namespace {

class EInvalidCast : public platform::Exception {
public:
    EInvalidCast() : platform::Exception("Invalid class typecast") {}
};

bool IsWholeNumber(const QJsonValue& V) {
    return V.isDouble() && V.toVariant().typeId() == QMetaType::LongLong;
}

} // namespace

std::optional<QJsonObject> ParseJSONObject(const QByteArray& Reply) {
    const QJsonDocument doc = QJsonDocument::fromJson(Reply);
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
    return IsWholeNumber(*v) ? v->toInteger() : int64_t(v->toDouble());
}

int32_t GetJSONInt(const QJsonObject& O, const QString& ID) { return int32_t(GetJSONInt64(O, ID)); }

QByteArray TrimJSON(const QByteArray& Text) {
    const qsizetype first = Text.indexOf('{');
    const qsizetype last = Text.lastIndexOf('}');
    if (first < 0 || last < first)
        return {};
    return Text.mid(first, last - first + 1);
}

} // namespace sharing
