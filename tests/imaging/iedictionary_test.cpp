#include "imaging/container/iebase.h"
#include "imaging/container/iedictionary.h"
#include "platform/rtl/rtlerrors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace imaging;

namespace {

std::vector<std::string> Keys(const TIEDictionary& d) {
    std::vector<std::string> keys;
    TIEStrStrEnumerator e;
    while (d.GetNext(e)) keys.push_back(e.item->key);
    EXPECT_EQ(e.item, nullptr) << "the enumerator is reset at the end";
    return keys;
}

uint32_t gSeenBucketCount = 0;
uint32_t SameChain(std::string_view, uint32_t bucketCount) {
    gSeenBucketCount = bucketCount;
    return 0;
}

const char* const kPacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating='3'>\n"
    "   <xmp:CreatorTool>Glimmer  1.0</xmp:CreatorTool>\n"
    "   <dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>\n"
    "   <stRef:filePath p=\"C:\\photos\\\"/>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n"
    "<?xpacket end=\"w\"?>";

} // namespace

TEST(Dictionary, DumpsEntriesInHashOrderAndReadsThemBack) {
    TIEDictionary d;
    d.Insert("b", "x");
    d.Insert("a", 1);
    EXPECT_EQ(d.Dump(), "{\"a\":1,\"b\":\"x\"}");

    d.Insert("f", 2.0);
    d.Insert("g", 0.25);
    d.Insert("t", true);
    auto list = std::make_unique<TIEDictionaryList>();
    list->items.push_back(std::make_unique<TIEDictionaryValueInteger>(-7));
    list->items.push_back(std::make_unique<TIEDictionaryValueWideString>("y"));
    d.Insert("l", std::move(list));
    auto nested = std::make_unique<TIEDictionary>();
    nested->Insert("#text", "inner");
    d.Insert("n", std::move(nested));
    const std::string text = d.Dump();
    EXPECT_EQ(text, "{\"a\":1,\"b\":\"x\",\"f\":2,\"g\":0.25,\"l\":[-7,\"y\"],\"n\":{\"#text\":\"inner\"},\"t\":true}");

    TIEDictionary back;
    ASSERT_TRUE(back.Parse(text));
    EXPECT_EQ(back.Dump(), text);
    // 2.0 comes back as an integer; the getters still give the number.
    EXPECT_NE(dynamic_cast<TIEDictionaryValueInteger*>(back.Get("f")), nullptr);
    EXPECT_EQ(back.GetDouble("f"), 2.0);
    EXPECT_EQ(back.GetDouble("g"), 0.25);
    EXPECT_EQ(back.GetString("n"), "inner");
    EXPECT_EQ(back.GetList("l")->items.size(), 2u);
}

TEST(Dictionary, BackslashesAndQuotesSurviveTheRoundTrip) {
    TIEDictionary d;
    const std::vector<std::string> texts = {"C:\\photos\\", "say \"hi\"", "\\\"", "a\\\\b", "\\", "tab\there", "'q'"};
    for (size_t i = 0; i < texts.size(); ++i) d.Insert("k" + std::to_string(i) + texts[i], texts[i]);
    TIEDictionary back;
    ASSERT_TRUE(back.Parse(d.Dump())) << d.Dump();
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(back.GetString("k" + std::to_string(i) + texts[i]), texts[i]);

    // Texts of the older form, where only quotes were escaped, read as they were written.
    TIEDictionary old;
    ASSERT_TRUE(old.Parse("{\"path\":\"C:\\dir\\file.jpg\",\"q\":\"a\\\"b\",'it\\'s':1}"));
    EXPECT_EQ(old.GetString("path"), "C:\\dir\\file.jpg");
    EXPECT_EQ(old.GetString("q"), "a\"b");
    EXPECT_EQ(old.GetInteger("it\\'s"), 1);  // a key in single quotes keeps its escaped quote
}

TEST(Dictionary, ParsingRulesOfTheTextForm) {
    struct Case { const char* text; bool ok; const char* dump; };
    for (const Case c : {
             Case{"{\"a\":1,\"a\":\"two\",\"a\":3}", true, "{\"a\":[1,\"two\",3]}"},  // repeated keys: a list
             Case{"  \r\n{ \"a\" : [ ] , \"b\":null, \"c\":$1F, \"d\":-1.5 }", true,
                  "{\"a\":[],\"b\":0,\"c\":31,\"d\":-1.5}"},  // no "." means an integer, 0 when unreadable
             Case{"{\n\t\"a\":1}", false, "{}"},               // tab is not a blank
             Case{"a=1", false, "{}"},                          // neither "{" nor "<"
             Case{"", false, "{}"},
             Case{"{\"a\":1,\"b\":", false, "{\"a\":1,\"b\":0}"},  // what was read before the fault stays
             Case{"{\"a\":[1,2,}", false, "{\"a\":[1,2,0]}"},  // an empty scalar reads as 0
             Case{"{\"a\" 1}", false, "{}"},
             Case{"{\"a\":\"open", false, "{}"},  // a text that never ends
             Case{"{\"a\":{\"b\":{}}}", true, "{\"a\":{\"b\":{}}}"},
         }) {
        TIEDictionary d;
        EXPECT_EQ(d.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(d.Dump(), c.dump) << c.text;
    }
    // Doubles written without a "." read back as doubles, not as 0.
    const double values[] = {1e20, 1.5e-7, 123456789012.0, -1e300, INFINITY};
    TIEDictionary numbers;
    for (size_t i = 0; i < std::size(values); ++i) numbers.Insert("v" + std::to_string(i), values[i]);
    TIEDictionary numbersBack;
    ASSERT_TRUE(numbersBack.Parse(numbers.Dump())) << numbers.Dump();
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(numbersBack.GetDouble("v" + std::to_string(i)), values[i]) << numbers.Dump();

    // Parse merges into what is there.
    TIEDictionary d;
    d.Insert("a", 1);
    ASSERT_TRUE(d.Parse("{\"a\":2,\"b\":3}"));
    EXPECT_EQ(d.Dump(), "{\"a\":[1,2],\"b\":3}");
}

TEST(Dictionary, ReadsAnXMPPacket) {
    TIEDictionary d;
    ASSERT_TRUE(d.Parse(kPacket));
    // The packet wrapper's two processing instructions: an entry named after them, a list of two.
    TIEDictionaryList* wrapper = d.GetList("xpacket");
    ASSERT_EQ(wrapper->items.size(), 2u);
    auto* begin = dynamic_cast<TIEDictionary*>(wrapper->items[0].get());
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->GetString("id"), "W5M0MpCehiHzreSzNTczkc9d");
    EXPECT_TRUE(begin->HasKey("begin"));

    EXPECT_FALSE(d.HasKey("xmp:CreatorTool"));
    EXPECT_TRUE(d.HasKey("xmp:CreatorTool", true));  // inside nested "#content" dictionaries
    EXPECT_EQ(d.GetString("xmp:CreatorTool", true), "Glimmer  1.0");
    EXPECT_EQ(d.GetInteger("xmp:Rating", true), 3);
    TIEDictionaryList* items = d.GetList("rdf:li", true);
    ASSERT_EQ(items->items.size(), 2u);
    EXPECT_EQ(dynamic_cast<TIEDictionary*>(items->items[1].get())->GetString("#text", true), "two");
    // A value ending in a backslash is XML like any other: it ends at its quote.
    EXPECT_EQ(d.GetString("p", true), "C:\\photos\\");

    // The whole tree survives its text form.
    TIEDictionary copy;
    copy.Assign(d);
    EXPECT_EQ(copy.Dump(), d.Dump());
    EXPECT_EQ(copy.GetString("p", true), "C:\\photos\\");
}

TEST(Dictionary, GettersConvertOrRefuse) {
    TIEDictionary d;
    d.Insert("i", 7);
    d.Insert("d", -2.9);
    d.Insert("s", "1,5");
    d.Insert("n", "12");
    d.Insert("x", "abc");
    d.Insert("b", false);
    d.Insert("t", "true");
    d.Insert("l", std::make_unique<TIEDictionaryList>());
    EXPECT_EQ(d.GetInteger("d"), -2);
    EXPECT_EQ(d.GetInteger("n"), 12);
    EXPECT_EQ(d.GetDouble("s"), 1.5);
    EXPECT_EQ(d.GetDouble("x"), 0.0);
    EXPECT_EQ(d.GetString("i"), "7");
    EXPECT_EQ(d.GetString("d"), "-2.9");
    EXPECT_TRUE(d.GetBoolean("i"));
    EXPECT_TRUE(d.GetBoolean("t"));
    EXPECT_FALSE(d.GetBoolean("n"));
    EXPECT_THROW(d.GetInteger("x"), platform::EConvertError);
    EXPECT_THROW(d.GetString("b"), platform::EInvalidCast);
    EXPECT_THROW(d.GetBoolean("l"), platform::EInvalidCast);
    EXPECT_THROW(d.GetDictionary("i"), platform::EInvalidCast);
    try {
        d.Get("missing");
        FAIL();
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "Key \"missing\" not found");
    }
    EXPECT_EQ(d.Get("missing", true), nullptr);
}

TEST(Dictionary, EnumeratesChainsInOrderAndErases) {
    TIEDictionary d(1, SameChain);  // one chain: insertion order
    EXPECT_EQ(gSeenBucketCount, 0u);
    for (const char* k : {"z", "m", "a"}) d.Insert(k, 1);
    EXPECT_EQ(gSeenBucketCount, 1u);
    d.Insert("m", 2);  // replaced in place
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"z", "m", "a"}));
    EXPECT_TRUE(d.Erase("m"));
    EXPECT_FALSE(d.Erase("m"));
    auto a = d.Detach("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"z"}));
    d.Clear();
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_TRUE(Keys(d).empty());

    // Bucket counts: the next odd number passing the library's prime test.
    struct Case { uint32_t asked, used; };
    for (const Case c : {Case{5003, 5003}, Case{9, 11}, Case{4, 4}, Case{0, 1}, Case{24, 29}, Case{25, 29}, Case{26, 26}}) {
        TIEDictionary sized(c.asked, SameChain);
        sized.Insert("k", 1);
        EXPECT_EQ(gSeenBucketCount, c.used) << c.asked;
    }
}

// The library's hash is weak: "AQ" and "BA" add the same to it, so strings of such pairs all land in
// one chain. A crafted packet with many of them once made every insert walk the whole chain; lookups
// now go through a tree while the enumeration order (chain index, then arrival) stays as it was: a
// repeated key turned into a list moves to the end of its chain.
TEST(Dictionary, KeysCollidingInOneChainKeepTheirOrder) {
    constexpr int kPairs = 13;
    std::vector<std::string> keys;
    for (uint32_t k = 0; k < (1u << kPairs); ++k) {
        std::string key;
        for (int b = 0; b < kPairs; ++b) key += (k >> b) & 1 ? "AQ" : "BA";
        keys.push_back(key);
    }
    for (const std::string& key : keys) ASSERT_EQ(IEDefaultStrHash(key, 5003), IEDefaultStrHash(keys[0], 5003)) << key;

    std::string text = "{", expected = "{";
    for (size_t i = 0; i < keys.size(); ++i) {
        text += "\"" + keys[i] + "\":" + std::to_string(i) + ",";
        if (i > 0) expected += "\"" + keys[i] + "\":" + std::to_string(i) + ",";
    }
    text += "\"" + keys[0] + "\":\"again\"}";
    expected += "\"" + keys[0] + "\":[0,\"again\"]}";
    TIEDictionary d;
    ASSERT_TRUE(d.Parse(text));
    EXPECT_TRUE(d.Dump() == expected) << "order or values differ";  // not megabytes in a log
    EXPECT_EQ(d.GetString(keys[keys.size() / 2]), std::to_string(keys.size() / 2));

    // Erasing the current entry does not end an enumeration.
    TIEDictionary small(1, SameChain);
    for (const char* k : {"z", "m", "a"}) small.Insert(k, 1);
    TIEStrStrEnumerator e;
    std::vector<std::string> seen;
    while (small.GetNext(e)) {
        seen.push_back(e.item->key);
        if (seen.back() == "m") small.Erase("m");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"z", "m", "a"}));
    EXPECT_EQ(Keys(small), (std::vector<std::string>{"z", "a"}));
}

TEST(Dictionary, HostileTextNeitherCrashesNorHangs) {
    for (const std::string& deep : {std::string(200000, '[') , "{\"a\":" + std::string(100000, '{'),
                                    [] { std::string s; for (int i = 0; i < 50000; ++i) s += "<a>"; return s; }()}) {
        TIEDictionary d;
        EXPECT_FALSE(d.Parse(deep.front() == '[' ? "{\"k\":" + deep : deep));
    }
    std::mt19937 random(12345);
    const std::string alphabet = "{}[]<>/?=:,\"'\\ \nab1.";
    for (int round = 0; round < 3000; ++round) {
        std::string text(1 + random() % 40, ' ');
        for (char& c : text) c = alphabet[random() % alphabet.size()];
        text[0] = (round % 2 == 0) ? '{' : '<';
        TIEDictionary d;
        d.Parse(text);
        TIEDictionary copy;
        copy.Assign(d);  // whatever was read has a text form that reads back
        EXPECT_EQ(copy.Dump(), d.Dump()) << text;
    }
}

// XMP packets come from any file, and a crafted one holds millions of blanks. Each run of blanks is
// read once: a parse that rescans the rest of the run for every blank would take hours over runs of
// this length (a sanitizer build needs 25 s for two runs of 40,000, four times more per doubling),
// where one pass takes a second.
TEST(Dictionary, LongRunsOfBlanksAreReadInOnePass) {
    const std::string run(2'000'000, ' ');
    struct Case { std::string text; std::string dump; };
    for (const Case& c : {
             Case{"<a>" + run + "x" + run + "y" + run + "</a>",
                  "{\"a\":{\"#content\":{\"#text\":\"x" + run + "y\"}}}"},
             Case{run + "<a" + run + "b='1'" + run + "c" + run + "=" + run + "'2'" + run + "/>" + run,
                  "{\"a\":{\"b\":\"1\",\"c\":\"2\"}}"},
             Case{"<a>" + run + "<b/>" + run + "</a" + run + ">", "{\"a\":{\"#content\":{\"b\":{}}}}"},
             Case{run + "{" + run + "\"k\"" + run + ":" + run + "[" + run + "1" + run + "," + run + "true" + run + "]" +
                      run + "}",
                  "{\"k\":[1,true]}"},
         }) {
        TIEDictionary d;
        EXPECT_TRUE(d.Parse(c.text));
        EXPECT_TRUE(d.Dump() == c.dump) << d.Dump().size() << " characters";  // not millions of blanks in a log
    }
}
