// What the sharing dialogs tell the user when a service fails: the cause in the user's words (no
// network, a certificate refused, the service's refusal), the technical detail only when no cause
// is known, and where to enter the application key while none is entered.
#include "sharing/cloudbase.h"
#include "sharing/httptransport.h"
#include "sharing/sharingerrors.h"

#include "platform/ui/gettext.h"
#include "sharingtestenv.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

using namespace sharing;

namespace {

// The note expected after each text while Flickr has no application key. The tests compare whole
// strings, so a change of wording in the sharing code must be repeated here character for
// character.
const QString kKeyNote = QStringLiteral("The application key for Flickr is not entered. Enter the key and the secret that "
                                        "Flickr issued for this program in desktop.xml under \"Services\\Flickr\\App\" "
                                        "(\"Key\", \"Secret\"); the README tells how.");

} // namespace

TEST(SharingErrors, EachFailureIsToldByItsCauseAndTheKeyNoteUntilAKeyIsEntered) {
    // A new store holds only the connection values its constructor writes, so no Flickr key exists
    // when the first pass begins.
    sharingtest::TTestSettings settings;
    // Each case throws its exception itself, so the handler below receives it with its real type
    // behind a std::exception reference. The first three differ in message and even in class, yet
    // expect one text: the curl code decides, not the wording. The 403 case has curl code 0 and is
    // told by its HTTP status. Only the last, a plain exception with neither code, has its own
    // message shown.
    const struct {
        const char* name;
        std::function<void()> raise;
        QString text;
    } cases[] = {
        {"host name not resolved",
         [] { throw EHttpError("Cannot open URL https://api.example/\nCouldn't resolve host name", CURLE_COULDNT_RESOLVE_HOST, 0); },
         QStringLiteral("Flickr cannot be reached: there is no network connection, or the service does not answer. "
                        "Check the connection to the Internet and try again.")},
        {"connection refused", [] { throw EHttpError("HttpSendRequest Error 7", CURLE_COULDNT_CONNECT, 0); },
         QStringLiteral("Flickr cannot be reached: there is no network connection, or the service does not answer. "
                        "Check the connection to the Internet and try again.")},
        {"timed out", [] { throw ETransportError(CURLE_OPERATION_TIMEDOUT, QStringLiteral("Timeout was reached")); },
         QStringLiteral("Flickr cannot be reached: there is no network connection, or the service does not answer. "
                        "Check the connection to the Internet and try again.")},
        {"certificate", [] { throw EHttpError("HttpSendRequest Error 60", CURLE_PEER_FAILED_VERIFICATION, 0); },
         QStringLiteral("The connection to Flickr is not safe: the certificate of the service was not accepted. "
                        "Nothing was sent.")},
        {"refused", [] { throw EHttpError("Cannot open URL https://api.example/\nHTTP status 403", 0, 403); },
         QStringLiteral("Flickr refused the request (HTTP status 403).")},
        {"no known cause", [] { throw platform::Exception("Could not bind socket 127.0.0.1:8888"); },
         QStringLiteral("The request to Flickr failed.\n\nCould not bind socket 127.0.0.1:8888")},
    };
    // The pass without a key must come first: the key written in the second pass stays in the
    // store for the rest of the test.
    for (const bool entered : {false, true}) {
        if (entered) settings.Set(QStringLiteral("Services\\Flickr\\App"), QStringLiteral("Key"), QStringLiteral("k"));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (entered ? ", key entered" : ", no key"));
            try {
                c.raise();
                // Reached only if the case threw nothing; FAIL then leaves the whole test, not
                // just this case.
                FAIL();
            } catch (const std::exception& e) {
                EXPECT_EQ(ServiceFailureText(QStringLiteral("Flickr"), e),
                          entered ? c.text : c.text + QStringLiteral("\n\n") + kKeyNote);
            }
        }
        // The same note goes onto a text the caller has already worded; once a key is entered,
        // that text comes back unchanged.
        const QString signIn = WithAppKeyNote(QStringLiteral("Flickr"), QStringLiteral("Can not connect to Flickr"));
        EXPECT_EQ(signIn, entered ? QStringLiteral("Can not connect to Flickr")
                                  : QStringLiteral("Can not connect to Flickr\n\n") + kKeyNote);
    }
    // An empty key is no key; another service's key is not this one's.
    settings.Set(QStringLiteral("Services\\Flickr\\App"), QStringLiteral("Key"), QStringLiteral(" "));
    settings.Set(QStringLiteral("Services\\Twitter\\App"), QStringLiteral("Key"), QStringLiteral("k"));
    // The second pass left "k" as Flickr's key and the single space has replaced it, so a key of
    // blanks counts as not entered. Picasa never had one.
    EXPECT_FALSE(AppKeyEntered(QStringLiteral("Flickr")));
    EXPECT_FALSE(AppKeyEntered(QStringLiteral("Picasa")));
    EXPECT_TRUE(AppKeyEntered(QStringLiteral("Twitter")));
}

TEST(SharingErrors, AGermanUserReadsGerman) {
    sharingtest::TTestSettings settings;
    platform::TGnuGettext german(QStringLiteral(GLIMMER_LOCALE_DIR));
    german.UseLanguage(QStringLiteral("de"));
    // Declared after the catalogue, so it is destroyed before the catalogue it was given.
    const platform::TTranslationOverride use(german);
    const QString text = ServiceFailureText(
        QStringLiteral("Flickr"), EHttpError("Cannot open URL https://x/\nCouldn't resolve host name", CURLE_COULDNT_RESOLVE_HOST, 0));
    // Only the beginning is compared, because the cause is followed by the key note: this store
    // has no Flickr key either.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Flickr ist nicht erreichbar"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("„Services\\Flickr\\App“"))) << text.toStdString();
    // The English detail from the exception must not show through when the cause is known.
    EXPECT_FALSE(text.contains(QStringLiteral("resolve"))) << text.toStdString();
    // An empty message is enough when there is a status. Taking the first line cuts off the key
    // note that follows after a blank line.
    EXPECT_EQ(ServiceFailureText(QStringLiteral("Flickr"), EHttpError("", 0, 500)).section(u'\n', 0, 0),
              QStringLiteral("Flickr hat die Anfrage abgelehnt (HTTP-Status 500)."));
}
