// The values the thumbnail captions use, read from every JPEG, TIFF, PSD and raw file of the corpus
// and compared with what exiftool read from the same files (tests/data/metadata/expected.tsv, made
// once by make-expected.sh). Rows the loader does not cover are listed with their reason in
// tests/data/metadata/skipped.tsv.
#include "metadata/exif_data.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace metadata;

// Splits a file into rows of tab-separated fields, leaving out empty lines and lines that start
// with "#". A file that cannot be opened gives no rows. An empty field at the end of a line is
// lost: "a", tab, "b", tab gives two fields.
std::vector<std::vector<std::string>> ReadTsv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string field;
        while (std::getline(ss, field, '\t')) fields.push_back(field);
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Gives the whole text when it holds no space, since find then returns npos and substr takes
// everything.
std::string FirstToken(const std::string& s) { return s.substr(0, s.find(' ')); }

// Strips trailing spaces and zero bytes, which cameras use to pad their text fields.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// "YYYY:MM:DD HH:MM:SS" and the milliseconds, decoded from our value.
std::string DateText(const TDateTimeTagValue& v) {
    // A dash stands for a missing value in the expected table, so our missing values are written
    // the same way.
    if (v.MissingOrInvalid()) return "-";
    const auto d = platform::DecodeDate(v.Value());
    const auto t = platform::DecodeTime(v.Value());
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return buf;
}

// exiftool's date and sub-second text in the same form.
std::string ExpectedDateText(const std::string& date, const std::string& subSec) {
    if (date == "-") return "-";
    // Sub-seconds are the digits of a decimal fraction, so they are cut or filled on the right:
    // "5" becomes "500" and "123456" becomes "123". A missing sub-second text counts as zero
    // milliseconds.
    std::string ms = subSec == "-" ? "000" : subSec.substr(0, 3);
    ms.resize(3, '0');
    return date + "." + ms;
}

void ExpectFraction(const std::string& expected, const TTiffLongWordFraction& actual, const char* what) {
    // exiftool prints "inf" or "undef" for a fraction with a zero denominator, and our value must
    // count as missing then. Returning here also keeps the dash away from std::stod, which would
    // throw on it.
    if (expected == "-" || expected == "inf" || expected == "undef") {
        EXPECT_TRUE(actual.MissingOrInvalid()) << what << " " << actual.AsString();
        return;
    }
    const double e = std::stod(expected);
    // A failed ASSERT leaves only this helper; the test goes on with the remaining values of the
    // file.
    ASSERT_FALSE(actual.MissingOrInvalid()) << what << " expected " << expected;
    const double a = static_cast<double>(actual.Quotient());
    // The tolerance is relative, with a tiny fixed part for an expected value of 0. For 0.005 it
    // is about 5e-9, enough to absorb the rounding of the printed number.
    EXPECT_NEAR(a, e, std::fabs(e) * 1e-6 + 1e-12) << what;
}

TEST(ExifCorpus, ValuesMatchExiftool) {
    const std::string corpus = GLIMMER_CORPUS_DIR;
    if (!std::filesystem::exists(corpus + "/exif-samples")) GTEST_SKIP() << "corpus not present";
    const std::string data = std::string(GLIMMER_TESTDATA_DIR) + "/metadata/";
    const auto expected = ReadTsv(data + "expected.tsv");
    // The first row holds the column names, so at least one more is needed for anything to be
    // compared.
    ASSERT_GT(expected.size(), 1u);
    std::map<std::string, std::string> skipped;
    for (const auto& row : ReadTsv(data + "skipped.tsv"))
        if (row.size() >= 2) skipped[row[0]] = row[1];

    const auto& header = expected[0];
    // Columns are found by name, so their order in the table is free. An unknown name is reported
    // as a failure and falls back to column 0 to give the caller a valid index.
    auto column = [&](const char* name) {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return i;
        ADD_FAILURE() << "no column " << name;
        return size_t{0};
    };
    const size_t cDate = column("DateTime"), cSub = column("SubSecTime"), cOrig = column("DateTimeOriginal"),
                 cSubOrig = column("SubSecTimeOriginal"), cWidth = column("ExifImageWidth"),
                 cHeight = column("ExifImageHeight"), cF = column("FNumber"), cExp = column("ExposureTime"),
                 cISO = column("ISO"), cMake = column("Make"), cModel = column("Model"),
                 cOrient = column("Orientation");

    for (size_t r = 1; r < expected.size(); ++r) {
        const auto& row = expected[r];
        // The columns are used below as unchecked indexes, so a row that is too short has to stop
        // the test here.
        ASSERT_EQ(row.size(), header.size()) << "row " << r;
        const std::string& file = row[0];
        SCOPED_TRACE(file);
        if (skipped.count(file)) {
            // the files are skipped because they are no JPEG, PSD or TIFF structure: the loader says so
            TExifData exif;
            EXPECT_FALSE(exif.LoadFromGraphic(corpus + "/" + file)) << skipped[file];
            continue;
        }

        TExifData exif;
        bool loaded = false;
        // An exception is turned into a failure of this one file, and the loop moves on to the
        // next.
        try {
            loaded = exif.LoadFromGraphic(corpus + "/" + file);
            // every section, the maker note parsed on demand, and every tag's text
            for (TExifSection& section : exif)
                for (int i = 0; i < section.Count(); ++i) section[i]->AsString();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "load raised: " << e.what();
            continue;
        }
        EXPECT_TRUE(loaded);

        EXPECT_EQ(DateText(exif.DateTime()), ExpectedDateText(row[cDate], row[cSub]));
        EXPECT_EQ(DateText(exif.DateTimeOriginal()), ExpectedDateText(row[cOrig], row[cSubOrig]));
        const std::string width = exif.ExifImageWidth().MissingOrInvalid() ? "-" : exif.ExifImageWidth().ToString();
        const std::string height =
            exif.ExifImageHeight().MissingOrInvalid() ? "-" : exif.ExifImageHeight().ToString();
        // The expected cell may hold several values separated by spaces; only the first is
        // compared.
        EXPECT_EQ(width, FirstToken(row[cWidth]));
        EXPECT_EQ(height, FirstToken(row[cHeight]));
        ExpectFraction(row[cF], exif.FNumber(), "FNumber");
        ExpectFraction(row[cExp], exif.ExposureTime(), "ExposureTime");
        // The ISO tag can hold several numbers. The count is checked before the first is read, and
        // none at all is written as a dash.
        const std::string iso = exif.ISOSpeedRatings().Count() == 0 ? "-" : std::to_string(exif.ISOSpeedRatings().Items(0));
        EXPECT_EQ(iso, FirstToken(row[cISO]));
        // A text of nothing but padding becomes empty after trimming and counts as missing.
        EXPECT_EQ(TrimRight(exif.CameraMake()).empty() ? "-" : TrimRight(exif.CameraMake()), row[cMake]);
        EXPECT_EQ(TrimRight(exif.CameraModel()).empty() ? "-" : TrimRight(exif.CameraModel()), row[cModel]);
        // An orientation of 0 stands for no value and is compared as a dash.
        const auto orientation = static_cast<int>(exif.Orientation());
        EXPECT_EQ(orientation == 0 ? "-" : std::to_string(orientation), row[cOrient]);
    }
}

} // namespace
