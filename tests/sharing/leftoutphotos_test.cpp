// What a sharing dialog says of the photos it left out, in the user's language: each by its path,
// with why, a picture refused for what decoding it would cost with what the user may do.
#include "sharing/leftoutphotos.h"

#include "app/viewer/preparedphotos.h"
#include "platform/ui/gettext.h"

#include <gtest/gtest.h>

namespace {

using TReason = app::TPreparedPhotos::TLeftOutReason;

TEST(LeftOutPhotos, EachIsNamedWithWhyInTheUsersLanguage) {
    app::TPreparedPhotos prepared;
    // One photo for each reason; the text must list them in the order they were added here.
    prepared.AddLeftOut(QStringLiteral("/photos/a.jpg"), TReason::Unreadable);
    prepared.AddLeftOut(QStringLiteral("/photos/b.j2k"), TReason::TooCostly);
    prepared.AddLeftOut(QStringLiteral("/photos/c.png"), TReason::NotWritten);
    // A heading comes first, then one line for each photo. Line breaks stand between the lines
    // only, so the text does not end with one.
    const struct {
        const char* Language;
        const char* Text;
    } cases[] = {
        {"en",
         "These photos were left out:\n"
         "/photos/a.jpg could not be read.\n"
         "/photos/b.j2k was not opened. It would take far more work to decode than a file of its size warrants: the file "
         "may be damaged, or made to hold up the programs that read it. You may open or convert it in another program, "
         "which may take a long while.\n"
         "/photos/c.png: no copy could be written to the temporary folder."},
        {"de",
         "Diese Fotos wurden ausgelassen:\n"
         "/photos/a.jpg konnte nicht gelesen werden.\n"
         "/photos/b.j2k wurde nicht geöffnet. Das Dekodieren würde weit mehr Arbeit kosten, als eine Datei dieser Größe "
         "rechtfertigt: Die Datei ist vielleicht beschädigt oder darauf angelegt, die Programme aufzuhalten, die sie "
         "lesen. Sie können sie in einem anderen Programm öffnen oder umwandeln; das kann lange dauern.\n"
         "/photos/c.png: Im temporären Ordner konnte keine Kopie geschrieben werden."},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    // Declared after the catalogue object it refers to, the override is destroyed first, so
    // translation never goes through a dead object.
    const platform::TTranslationOverride translated(gettext);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Language);
        // The language is switched on the same object while the override stays in place. The text
        // is built anew on each call, so one set of left-out photos gives both versions.
        gettext.UseLanguage(QString::fromLatin1(c.Language));
        EXPECT_EQ(sharing::LeftOutPhotosText(prepared).toStdString(), c.Text);
    }
}

} // namespace
