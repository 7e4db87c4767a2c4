// The runtime layer's reasons for a file that cannot be written reach the user in the program's
// language, as the failure box around them is: the replace step of a picture rewritten in place, and
// a temporary file that cannot be made beside it.
#include "platform/rtl/atomicfile.h"
#include "platform/rtl/exception.h"
#include "platform/ui/gettext.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(RuntimeTexts, AFileThatCannotBeReplacedOrMadeSaysSoInTheUsersLanguage) {
    const struct {
        const char* language;
        const char* replace;  // %1 the file, %2 the system's reason
        const char* create;
    } cases[] = {
        {"de", "\"%1\" kann nicht ersetzt werden: %2", "Die Datei \"%1\" kann nicht angelegt werden. %2"},
        {"fr", "Impossible de remplacer \"%1\" : %2", "Impossible de créer le fichier \"%1\". %2"},
        {"en", "Cannot replace \"%1\": %2", "Cannot create file \"%1\". %2"},
    };
    platform::TGnuGettext gettext(QStringLiteral(GLIMMER_LOCALE_DIR));
    const platform::TTranslationOverride translated(gettext);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder of the name: the new contents are written, but cannot take its place.
    const QString taken = dir.filePath(QStringLiteral("taken.jpg"));
    ASSERT_TRUE(QDir().mkdir(taken));
    // No folder for the temporary file.
    const QString homeless = dir.filePath(QStringLiteral("gone/photo.jpg"));
    const auto failure = [](const QString& FileName) {
        try {
            platform::ReplaceFileAtomically(FileName.toStdString(), "new contents", 0644);
        } catch (const platform::Exception& e) {
            return QString::fromStdString(e.what());
        }
        return QString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        gettext.UseLanguage(QString::fromLatin1(c.language));
        const QString isDirectory = QString::fromStdString(platform::SystemErrorMessage(EISDIR));
        const QString noFolder = QString::fromStdString(platform::SystemErrorMessage(ENOENT));
        EXPECT_EQ(failure(taken).toStdString(), QString::fromUtf8(c.replace).arg(taken, isDirectory).toStdString());
        EXPECT_EQ(failure(homeless).toStdString(), QString::fromUtf8(c.create).arg(homeless, noFolder).toStdString());
    }
}

} // namespace
