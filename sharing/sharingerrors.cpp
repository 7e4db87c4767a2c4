/*
 * Turns an exception from a service call into a text for the user. ServiceFailureText reduces the
 * exception to a cause, from the HTTP status or, through CauseOfTransport, from the curl code, and
 * picks a translated sentence for it. WithAppKeyNote then adds a hint when AppKeyEntered finds no
 * key in the settings.
 */
#include "sharing/sharingerrors.h"

#include "Common/xmlini.h"
#include "platform/ui/gettext.h"
#include "sharing/cloudbase.h"
#include "sharing/httptransport.h"
#include "sharing/sharingsettings.h"

#include <curl/curl.h>

namespace sharing {

namespace {

QString Tr(const char* Text) { return platform::GetText(QString::fromUtf8(Text)); }

enum class TCause { NoNetwork, Certificate, Refused, Unknown };

// Codes not listed give Unknown, whose text carries the exception's own detail. A failed TLS
// handshake (CURLE_SSL_CONNECT_ERROR) counts as an unreachable service, not as a rejected
// certificate.
TCause CauseOfTransport(int Code) {
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
        return TCause::NoNetwork;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return TCause::Certificate;
    default:
        return TCause::Unknown;
    }
}

} // namespace

bool AppKeyEntered(const QString& Service) {
    common::IXMLIni* ini = SharingIni();
    if (!ini) return false;
    const int32_t bookmark = ini->GetBookmark();
    bool entered = false;
    // A value of spaces alone counts as not entered.
    if (ini->OpenKey(QStringLiteral("Services\\") + Service + QStringLiteral("\\App"), false))
        entered = !ini->ReadString(QStringLiteral("Key"), QString()).trimmed().isEmpty();
    ini->SetBookmark(bookmark);
    return entered;
}

QString WithAppKeyNote(const QString& Service, const QString& Text) {
    if (AppKeyEntered(Service)) return Text;
    // Tr sees the text before the name is filled in, so one translation serves every service; arg
    // then replaces all three %1 at once.
    return Text + QStringLiteral("\n\n") +
           Tr("The application key for %1 is not entered. Enter the key and the secret that %1 issued for this "
              "program in desktop.xml under \"Services\\%1\\App\" (\"Key\", \"Secret\"); the README tells how.")
               .arg(Service);
}

QString ServiceFailureText(const QString& Service, const std::exception& E) {
    TCause cause = TCause::Unknown;
    int status = 0;
    // Status 0 means that no HTTP status is known, so the transport code decides; a 403 gives
    // Refused and is shown. Exceptions of neither type stay Unknown.
    if (const auto* http = dynamic_cast<const EHttpError*>(&E)) {
        status = http->HttpStatus();
        cause = status != 0 ? TCause::Refused : CauseOfTransport(http->TransportCode());
    } else if (const auto* transport = dynamic_cast<const ETransportError*>(&E)) {
        cause = CauseOfTransport(transport->Code());
    }
    QString text;
    switch (cause) {
    case TCause::NoNetwork:
        text = Tr("%1 cannot be reached: there is no network connection, or the service does not answer. Check the "
                  "connection to the Internet and try again.")
                   .arg(Service);
        break;
    case TCause::Certificate:
        text = Tr("The connection to %1 is not safe: the certificate of the service was not accepted. Nothing was sent.")
                   .arg(Service);
        break;
    case TCause::Refused:
        text = Tr("%1 refused the request (HTTP status %2).").arg(Service).arg(status);
        break;
    case TCause::Unknown:
        // No cause known: the detail is all there is to go by.
        text = Tr("The request to %1 failed.").arg(Service) + QStringLiteral("\n\n") + QString::fromUtf8(E.what());
        break;
    }
    return WithAppKeyNote(Service, text);
}

} // namespace sharing
