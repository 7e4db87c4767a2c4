// The clipboard's formats by name and by a number that stays the same for the session.
#include "imaging/container/ieclipboard.h"

#include "guiapp.h"

#include <QClipboard>
#include <QMimeData>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace imaging;

namespace {

// Puts small made-up MIME contents on the application's clipboard and checks the format list and
// the name lookup against them. An offer replaces the whole content, so the numbers from the first
// list are kept to compare with later ones.
class ClipboardFormatsTest : public GuiAppTest {
protected:
    void SetUp() override {
        GuiAppTest::SetUp();
        // A skip in the base SetUp only leaves that function, so it has to be tested again here
        // before the clipboard is used.
        if (!IsSkipped()) QGuiApplication::clipboard()->clear();
    }
    static void Offer(const std::vector<std::pair<QString, QByteArray>>& Formats) {
        // The clipboard takes ownership in setMimeData, so this is not deleted here.
        auto* data = new QMimeData;
        for (const auto& [name, bytes] : Formats) data->setData(name, bytes);
        QGuiApplication::clipboard()->setMimeData(data);
    }
    static std::vector<std::string> Names(const std::vector<TIEClipboardFormat>& Formats) {
        std::vector<std::string> names;
        for (const TIEClipboardFormat& f : Formats) names.push_back(f.Name);
        return names;
    }
};

TEST_F(ClipboardFormatsTest, FormatsKeepTheirNumbersAndAreFoundByName) {
    EXPECT_TRUE(IEOpenClipboard());
    Offer({{"image/png", "p"}, {"text/plain", "t"}, {"application/x-glimmer-test", "g"}});
    const std::vector<TIEClipboardFormat> first = IEClipboardFormatNames();
    // Stops the test on a mismatch, since the indexes 0 to 2 below need three entries.
    ASSERT_EQ(Names(first), (std::vector<std::string>{"image/png", "text/plain", "application/x-glimmer-test"}));
    EXPECT_NE(first[0].Id, first[1].Id);
    EXPECT_NE(first[1].Id, first[2].Id);
    // 0 is the lookup's answer for a format not on offer.
    EXPECT_NE(first[0].Id, 0u);
    EXPECT_EQ(IEGetClipboardFormatByName("PNG"), first[0].Id);
    EXPECT_EQ(IEGetClipboardFormatByName("Image/Png"), first[0].Id);
    EXPECT_EQ(IEGetClipboardFormatByName("text/plain"), first[1].Id);
    EXPECT_EQ(IEGetClipboardFormatByName("plain"), 0u);  // only image types answer to their short name
    EXPECT_EQ(IEGetClipboardFormatByName("GIF"), 0u);

    // Other content, then the first again: the same names keep their numbers.
    Offer({{"application/x-glimmer-test", "g"}});
    ASSERT_EQ(IEClipboardFormatNames().size(), 1u);
    EXPECT_EQ(IEClipboardFormatNames()[0].Id, first[2].Id);
    // Having had a number earlier is not enough: the format must be on offer now.
    EXPECT_EQ(IEGetClipboardFormatByName("PNG"), 0u);
    Offer({{"text/plain", "t"}, {"image/png", "p"}});
    // The order is swapped, so the number follows the name, not the position.
    EXPECT_EQ(IEGetClipboardFormatByName("png"), first[0].Id);
}

} // namespace
