#pragma once
// Reading the services' JSON replies. Integers keep all 64 bits (identifiers of the services do
// not fit a double).
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace sharing {

// The value of pair ID, nullopt when absent.
std::optional<QJsonValue> GetJSONValue(const QJsonObject& O, const QString& ID);
// The value's text: a string as it is, numbers, true, false and null as their literal text; empty
// when absent.
QString GetJSONProp(const QJsonObject& O, const QString& ID);
// The same on a JSON text (first made 7-bit: other characters become "?").
QString GetJSONProp(const QByteArray& JSON, const QString& ID);
// The pair's number (a fraction cut off); raises EInvalidCast when it is missing, not a number
// or out of the result's range (read as missing).
int32_t GetJSONInt(const QJsonObject& O, const QString& ID);
int64_t GetJSONInt64(const QJsonObject& O, const QString& ID);
// The reply as a JSON object; nullopt when it is not one.
std::optional<QJsonObject> ParseJSONObject(const QByteArray& Reply);
// Everything from the first "{" to the last "}".
QByteArray TrimJSON(const QByteArray& Text);

} // namespace sharing
