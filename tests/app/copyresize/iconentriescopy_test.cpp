// A copy of an icon or cursor of many entries into pages reads its source a few times in all, not its
// directory once an entry: the entries are found in one read of the directory, and every entry is a
// page of the copy, in order.
#include "app/copyresize/scaledcopy.h"
#include "copyfixture.h"
#include "imaging/bytesread.h"
#include "imaging/icofixture.h"

#include <gtest/gtest.h>

#include <QFile>

#include <string>
#include <vector>

namespace {

class IconEntriesCopyTest : public copytest::CopyFolderTest {};

TEST_F(IconEntriesCopyTest, EveryEntryIsFoundInOneReadOfTheDirectory) {
    constexpr int kEntries = 3000;
    for (const bool cursor : {false, true}) {
        SCOPED_TRACE(cursor ? "cursor" : "icon");
        const std::vector<uint8_t> bytes = ico_test::Build(cursor ? 2 : 1, kEntries);
        const QString source = Path(cursor ? "many.cur" : "many.ico");
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
        }
        QString copy = Path(cursor ? "many-cur.tif" : "many-ico.tif");
        const int64_t before = BytesReadByThisProcess();
        ASSERT_EQ(app::WriteScaledCopy(source, {1, 1}, copy), app::TScaledCopyResult::Written);
        // Each entry read alone reads the directory of 3,000 entries: some 150 times the file.
        EXPECT_LT(BytesReadByThisProcess() - before, 10 * int64_t(bytes.size()));

        imaging::TIEBitmap page;
        auto io = imaging::TRovodErIO::CreateFromBitmap(&page);
        for (const int i : {0, 1, 2, kEntries / 2, kEntries - 1}) {
            io->Params().SetImageIndex(i);
            io->LoadFromFile(copy.toStdString());
            ASSERT_FALSE(io->GetAborting()) << i;
            EXPECT_EQ(io->Params().ImageCount(), kEntries);
            ASSERT_EQ(std::pair(page.GetWidth(), page.GetHeight()), std::pair(1, 1)) << i;
            EXPECT_EQ(page.GetPixels(0, 0), ico_test::ColourOf(size_t(i))) << i;
        }
    }
}

} // namespace
