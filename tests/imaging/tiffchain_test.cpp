// The page chain the TIFF editors rewrite from: every directory in chain order, a chain that links
// back to an earlier page read as the pages before the link, and nothing for a chain that cannot be
// followed whole.
#include "imaging/codecs/tiff/tiffchain.h"

#include "tifffixture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace imaging;
using namespace tifftest;

namespace {

// Three one-strip grey pages, chained in order; Layout tells where each directory and its link are.
Bytes ThreePages(bool le, Layout& layout) {
    const std::vector<Entry> tags = Basic(le, 2, 2, 8, 1, 1);
    return BuildTiff(le, {Page{tags, {Bytes(4, 1)}}, Page{tags, {Bytes(4, 2)}}, Page{tags, {Bytes(4, 3)}}}, &layout);
}

std::vector<int64_t> Offsets(const Layout& l) { return {l.ifd.begin(), l.ifd.end()}; }

TEST(TIFFPageChainTest, ChainsEndingOrLinkingBackAreReadAsTheirPages) {
    for (bool le : {true, false}) {
        SCOPED_TRACE(le ? "II" : "MM");
        Layout l;
        const Bytes plain = ThreePages(le, l);
        const std::vector<int64_t> all = Offsets(l);
        struct Case {
            const char* name;
            size_t from;       // the page whose link is changed (none when beyond the pages)
            size_t toPage;     // the page it then links to
            std::vector<int64_t> pages;
        } cases[] = {
            {"zero link", 99, 0, all},
            {"last page back to the first", 2, 0, all},
            {"last page back to the second", 2, 1, all},
            {"last page to itself", 2, 2, all},
            {"second page back to the first", 1, 0, {all[0], all[1]}},
            {"first page to itself", 0, 0, {all[0]}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Bytes file = plain;
            if (c.from < l.next.size()) PokeN(file, l.next[c.from], l.ifd[c.toPage], 4, le);
            std::vector<int64_t> pages{12345};  // cleared by the reader
            // Without the loop check the walk goes round to the page cap and refuses the file.
            ASSERT_TRUE(ReadTIFFPageChain(file, le, pages));
            EXPECT_EQ(pages, c.pages);
        }
    }
}

TEST(TIFFPageChainTest, LinksOutsideTheDataRefuseTheWholeChain) {
    Layout l;
    const Bytes plain = ThreePages(true, l);
    struct Case {
        const char* name;
        uint32_t link;  // of the second page
        size_t keep;    // bytes of the file kept
    } cases[] = {
        {"link past the end", static_cast<uint32_t>(plain.size()) + 10, plain.size()},
        {"link into the header", 4, plain.size()},
        {"last directory cut short", static_cast<uint32_t>(l.ifd[2]), l.next[2] + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = plain;
        PokeN(file, l.next[1], c.link, 4, true);
        file.resize(c.keep);
        std::vector<int64_t> pages;
        EXPECT_FALSE(ReadTIFFPageChain(file, true, pages));
    }
    std::vector<int64_t> pages;
    EXPECT_FALSE(ReadTIFFPageChain(Bytes{'I', 'I', 42, 0}, true, pages));
}

} // namespace
