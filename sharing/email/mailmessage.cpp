#include "sharing/email/mailmessage.h"

#include "platform/rtl/filenamecodec.h"
#include "platform/rtl/streams.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

namespace sharing {

namespace {

QString WithoutControls(const QString& Text) {
    QString out;
    out.reserve(Text.size());
    for (QChar c : Text)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7F) out += c;
    return out;
}

// Lines of a header are kept to 78 characters where a blank allows (RFC 5322): a word longer
// than this goes as encoded words, which may be split anywhere.
constexpr qsizetype kHeaderLine = 78;
constexpr qsizetype kLongestWord = kHeaderLine - 2;

bool IsPlainAscii(const QString& Text) {
    for (QChar c : Text)
        if (c.unicode() >= 0x7F) return false;
    return !Text.contains(QStringLiteral("=?"));  // would read as the start of an encoded word
}

bool HasLongWord(const QString& Text) {
    qsizetype run = 0;
    for (QChar c : Text) {
        run = c == QLatin1Char(' ') || c == QLatin1Char('\t') ? 0 : run + 1;
        if (run > kLongestWord) return true;
    }
    return false;
}

// A whole header field ("Name: value", CR LF folds allowed) folded before blanks so that its
// lines keep to 78 characters where a blank allows; never before the first blank after the name.
QByteArray FoldHeader(const QByteArray& Field) {
    QByteArray out;
    qsizetype lineStart = 0;
    const qsizetype nameEnd = Field.indexOf(' ');
    qsizetype i = 0;
    while (i < Field.size()) {
        if (Field.mid(i, 2) == "\r\n") {
            out += "\r\n";
            i += 2;
            lineStart = out.size();
            continue;
        }
        // The next word with the blank before it.
        qsizetype end = i + 1;
        while (end < Field.size() && Field[end] != ' ' && Field[end] != '\t' && Field.mid(end, 2) != "\r\n") ++end;
        const QByteArray word = Field.mid(i, end - i);
        const bool blank = word.startsWith(' ') || word.startsWith('\t');
        if (blank && i > nameEnd && out.size() - lineStart + word.size() > kHeaderLine && out.size() > lineStart + 1) {
            out += "\r\n";
            lineStart = out.size();
        }
        out += word;
        i = end;
    }
    return out + "\r\n";
}

// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray Base64Lines(const QByteArray& Data) {
    const QByteArray text = Data.toBase64();
    QByteArray out;
    out.reserve(text.size() + text.size() / 38 + 2);
    for (qsizetype i = 0; i < text.size(); i += 76) out += text.mid(i, 76) + "\r\n";
    return out;
}

// "Name <address>", the name quoted or encoded as needed; the address alone without a name.
QByteArray Mailbox(const QString& Name, const QString& Address) {
    const QByteArray address = WithoutControls(Address).trimmed().toUtf8();
    const QString name = WithoutControls(Name).trimmed();
    if (name.isEmpty()) return address;
    QByteArray phrase;
    if (IsPlainAscii(name) && !HasLongWord(name)) {
        QByteArray quoted = name.toLatin1();
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        phrase = '"' + quoted + '"';
    } else {
        phrase = EncodeHeaderText(name);
    }
    return phrase + " <" + address + '>';
}

// A recipient text as a header value: "Name <address>" keeps its name, encoded as needed.
QByteArray RecipientHeader(const QString& Text) {
    const QString clean = WithoutControls(Text).trimmed();
    const qsizetype open = clean.lastIndexOf(QLatin1Char('<'));
    if (open <= 0) return MailboxOf(clean).toUtf8();
    QString name = clean.left(open).trimmed();
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return Mailbox(name, MailboxOf(clean));
}

QByteArray ContentType(const QString& FileName) {
    const QString ext = QFileInfo(FileName).suffix().toLower();
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg")) return "image/jpeg";
    if (ext == QLatin1String("png")) return "image/png";
    if (ext == QLatin1String("gif")) return "image/gif";
    if (ext == QLatin1String("tif") || ext == QLatin1String("tiff")) return "image/tiff";
    if (ext == QLatin1String("bmp")) return "image/bmp";
    return "application/octet-stream";
}

// A file name as a MIME parameter: the plain name where it is plain, else RFC 2231 UTF-8 with
// an RFC 2047 form beside it for readers that know only that.
QByteArray NameParameter(const char* Param, const QString& FileName) {
    const QString name = WithoutControls(FileName);
    bool plain = IsPlainAscii(name);
    for (QChar c : name)
        if (c == QLatin1Char('"') || c == QLatin1Char('\\')) plain = false;
    if (plain) return QByteArray(Param) + "=\"" + name.toLatin1() + '"';
    return QByteArray(Param) + "*=UTF-8''" + name.toUtf8().toPercentEncoding();
}

QByteArray ReadWholeFile(const QString& FileName) {
    platform::TFileStream file(platform::EncodeFileNameStd(FileName), platform::TFileMode::fmOpenRead);
    QByteArray data(file.GetSize(), Qt::Uninitialized);
    file.ReadBuffer(data.data(), data.size());
    return data;
}

} // namespace

QString MailboxOf(const QString& Text) {
    const QString clean = WithoutControls(Text);
    const qsizetype open = clean.lastIndexOf(QLatin1Char('<'));
    const qsizetype close = clean.indexOf(QLatin1Char('>'), open + 1);
    if (open >= 0 && close > open) return clean.mid(open + 1, close - open - 1).trimmed();
    return clean.trimmed();
}

bool IsMailAddress(const QString& Address) {
    const qsizetype at = Address.lastIndexOf(QLatin1Char('@'));
    if (at <= 0 || at == Address.size() - 1 || Address.size() > 254)
        return false;
    for (QChar c : Address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F || QStringLiteral("<>()[],;:\\\"").contains(c))
            return false;
    return true;
}

QByteArray EncodeHeaderText(const QString& Text) {
    const QString clean = WithoutControls(Text);
    if (IsPlainAscii(clean) && !HasLongWord(clean)) return clean.toLatin1();
    // Each word holds whole characters: at most 45 bytes of UTF-8 make 60 characters of Base64,
    // 72 with "=?UTF-8?B?" and "?=".
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty()) return;
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < clean.size(); ++i) {
        qsizetype n = clean[i].isHighSurrogate() && i + 1 < clean.size() ? 2 : 1;
        const QByteArray bytes = clean.mid(i, n).toUtf8();
        if (chunk.size() + bytes.size() > 45) flush();
        chunk += bytes;
        i += n - 1;
    }
    flush();
    return out;
}

QByteArray MailDate(const QDateTime& Date) {
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = Date.date();
    const QTime t = Date.time();
    const int offset = Date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return QStringLiteral("%1, %2 %3 %4 %5:%6:%7 %8%9%10")
        .arg(QLatin1String(days[d.dayOfWeek() - 1]))
        .arg(d.day())
        .arg(QLatin1String(months[d.month() - 1]))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(absOffset / 60, 2, 10, QLatin1Char('0'))
        .arg(absOffset % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

QByteArray NewMailBoundary() {
    // The generator fills each element with 32 random bits, whatever the element's width.
    quint32 words[4];
    QRandomGenerator::system()->generate(std::begin(words), std::end(words));
    return "=_" + QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

QByteArray BuildMailMessage(const TMailMessage& Message, const QDateTime& Date, const QByteArray& Boundary) {
    const QString fromAddress = WithoutControls(Message.FromAddress).trimmed();
    const QString domain = fromAddress.section(QLatin1Char('@'), -1).trimmed();
    QByteArray m;
    m += "Date: " + MailDate(Date) + "\r\n";
    m += FoldHeader("From: " + Mailbox(Message.FromName, fromAddress));
    m += FoldHeader("To: " + RecipientHeader(Message.To));
    m += FoldHeader("Subject: " + EncodeHeaderText(Message.Subject));
    m += "Message-ID: <" + NewMailBoundary().mid(2) + '@' +
         (domain.isEmpty() || !fromAddress.contains(QLatin1Char('@')) ? QByteArray("localhost") : domain.toUtf8()) +
         ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + Boundary + "\"\r\n\r\n";
    m += "This is a message in MIME format.\r\n";

    QString body = Message.Body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    body.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    m += "--" + Boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    m += Base64Lines(body.toUtf8());

    for (const QString& file : Message.Attachments) {
        const QString name = QFileInfo(file).fileName();
        m += "--" + Boundary + "\r\n";
        m += "Content-Type: " + ContentType(name) + "; " + NameParameter("name", name) + "\r\n";
        m += "Content-Disposition: attachment; " + NameParameter("filename", name) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n\r\n";
        m += Base64Lines(ReadWholeFile(file));
    }
    m += "--" + Boundary + "--\r\n";
    return m;
}

} // namespace sharing
