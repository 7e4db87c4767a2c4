// IPTC typed properties: each one written, saved into a JPEG and read back by our reader and by
// exiftool, which must find the data sets at their record and number holding the text as written.
#include "metadata/bytebuilder.h"
#include "metadata/iptcdata.h"
#include "platform/rtl/datetime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace metadata {
namespace {

namespace fs = std::filesystem;

// Owns a file name in the temporary directory for the length of one test. The file exists from
// construction on, and the destructor removes it, also when a failed ASSERT or a skip leaves the
// test early.
class TempFile {
public:
    TempFile() {
        std::string pattern = (fs::temp_directory_path() / "iptcprops-XXXXXX.jpg").string();
        // The 4 is the length of ".jpg", which has to stay behind the XXXXXX for mkstemps to find
        // the part it replaces. The call writes the chosen name into pattern itself, hence data()
        // on a non-const string.
        const int fd = ::mkstemps(pattern.data(), 4);
        // The descriptor is not needed: the JPEG writer, the library and exiftool open the file
        // again by its path.
        if (fd >= 0) ::close(fd);
        fPath = pattern;
    }
    ~TempFile() {
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing, so nothing escapes
        // the destructor.
        fs::remove(fPath, ec);
    }
    const fs::path& Path() const { return fPath; }

private:
    fs::path fPath;
};

// A small JPEG without metadata: SOI, APP0, SOF0 of 16 x 8, SOS and a few scan bytes, EOI.
void WriteTinyJPEG(const fs::path& path) {
    testing::ByteBuilder b;
    b.Bytes({0xFF, 0xD8});
    // The explicit length of 14 is needed because the payload holds zero bytes; a string_view
    // built from the bare literal would end after "JFIF".
    b.Segment(0xE0, testing::BytesOf(std::string_view("JFIF\0\1\1\0\0\1\0\1\0\0", 14)));
    // 8 bits per sample, height 0x0008, width 0x0010, then one component: id 1, sampling 1x1,
    // quantization table 0.
    b.Segment(0xC0, {8, 0, 8, 0, 16, 1, 1, 0x11, 0});
    // One component (id 1) with tables 0, then the coefficient range 0 to 63 of a sequential scan.
    b.Segment(0xDA, {1, 1, 0, 0, 63, 0});
    // FF 00 inside the scan is a stuffed data byte FF, not a marker, so a reader that walks the
    // scan must pass over it and stop only at FF D9.
    b.Bytes({0x12, 0x34, 0x56, 0xFF, 0x00, 0x78, 0xFF, 0xD9});
    std::ofstream f(path, std::ios::binary);
    const std::vector<uint8_t>& bytes = b.Data();
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using TDataSetKey = std::pair<int, int>;  // record, data set
using TToolDataSets = std::map<TDataSetKey, std::vector<std::string>>;

// The IPTC data sets exiftool finds in a file, by record and number, each with its value as stored
// (the verbose listing names a value, then the data set it came from); nothing when exiftool is not
// installed.
std::optional<TToolDataSets> ExiftoolDataSets(const fs::path& file) {
    // The path is quoted for the shell and the error output dropped, so a missing tool leaves no
    // output at all, which the check after the loop relies on.
    const std::string command = "exiftool -v3 '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // popen starts a shell, so it succeeds even without exiftool; that case shows up only in the
    // exit status.
    if (!pipe) return std::nullopt;
    // Maps the record names of the listing to record numbers. Tag lines with a name not in this
    // map, such as those of other metadata, are skipped.
    static const std::map<std::string, int> kRecords = {
        {"IPTCEnvelope", 1}, {"IPTCApplication", 2}, {"IPTCNewsPhoto", 3},
        {"IPTCPreObjectData", 7}, {"IPTCObjectData", 8}, {"IPTCPostObjectData", 9}};
    TToolDataSets result;
    // Carries the last value seen over to the tag line that follows it, so the order of lines in
    // the listing is what joins a value to its data set.
    std::string value;
    bool any = false;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        any = true;
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        // Nesting in the listing is drawn with leading spaces and bars; they are cut off so that
        // the tag pattern can match from the start of the text.
        const size_t bars = text.find_first_not_of(" |");
        if (bars == std::string::npos) continue;
        const std::string body = text.substr(bars);
        unsigned id = 0;
        char record[64] = {};
        // Two conversions mean both the number and the record name were read. The number is
        // hexadecimal: "- Tag 0x0019, IPTCApplication record" gives key {2, 25}. The width 63
        // leaves room for the terminating zero in record.
        if (std::sscanf(body.c_str(), "- Tag 0x%x, %63s record", &id, record) == 2) {
            const auto it = kRecords.find(record);
            // Repeated data sets add to the same list, so the values under a key stay in file
            // order.
            if (it != kRecords.end()) result[{it->second, static_cast<int>(id)}].push_back(value);
            continue;
        }
        // Splits at the first " = ", so a value that contains the same characters is kept whole.
        const size_t eq = body.find(" = ");
        if (eq != std::string::npos) value = body.substr(eq + 3);
    }
    const int status = ::pclose(pipe);
    // 127 is the shell's status for a command it cannot find. Other non-zero statuses still return
    // what was listed, so a complaint from exiftool is not mistaken for a missing tool.
    if (!any || status == -1 || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) return std::nullopt;
    return result;
}

// One tag as exiftool prints it (-s3), trailing newline removed.
std::string ExiftoolValue(const fs::path& file, const std::string& tag) {
    // The result is empty both when the tag is absent and when exiftool cannot run, so the tests
    // call this only after ExiftoolDataSets has shown that the tool is there.
    const std::string command = "exiftool -s3 -" + tag + " '" + file.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string text;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

platform::TDateTime Date(int year, int month, int day) { return platform::TryEncodeDate(year, month, day).value(); }

// Gives a date in the same eight digits the data set stores, 6 May 2013 as "20130506", so one text
// serves as both the expected reading and the expected stored value. An unset date becomes
// "missing", which cannot equal any date text.
std::string DateText(TDateTimeTagValue value) {
    if (value.MissingOrInvalid()) return "missing";
    const platform::DateParts d = platform::DecodeDate(value);
    char text[16];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d", d.year, d.month, d.day);
    return text;
}

// Turns a list into one text so that list properties fit the same string comparison as the others:
// {"boat", "sea"} becomes "boat|sea". Order and number of values therefore count in the
// comparison.
std::string Joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& v : values) text += (text.empty() ? "" : "|") + v;
    return text;
}

// One property: how it is written, how our reader gives it back as text, and the data sets it must
// leave at its record and number.
struct TPropertyCase {
    // The helpers below fill this struct by position, so the order of the fields must match their
    // braced lists.
    const char* name;
    int record, dataSet;
    std::function<void(TIPTCData&)> write;
    std::function<std::string(TIPTCData&)> read;
    // Compared with what read returns. It is kept apart from stored because the two can differ:
    // ActionAdvised reads as "2" but is stored as "02".
    std::string expectedRead;
    // The values exiftool must list for this data set, one entry for each repetition, in file
    // order.
    std::vector<std::string> stored;
};

using TTextGet = std::string (TIPTCData::*)();
using TTextSet = void (TIPTCData::*)(const std::string&);
using TListGet = std::vector<std::string> (TIPTCData::*)();
using TListSet = void (TIPTCData::*)(const std::vector<std::string>&);
using TWordGet = TWordTagValue (TIPTCData::*)();
using TWordSet = void (TIPTCData::*)(TWordTagValue);
using TDateGet = TDateTimeTagValue (TIPTCData::*)();
using TDateSet = void (TIPTCData::*)(TDateTimeTagValue);
using TPriorityGet = TIPTCPriority (TIPTCData::*)();
using TPrioritySet = void (TIPTCData::*)(TIPTCPriority);

// Builds the case for a single text, which must come back and be stored unchanged. The lambdas
// capture by copy because they are called long after the parameters of this helper are gone.
TPropertyCase Text(const char* name, int record, int dataSet, TTextSet set, TTextGet get, const std::string& value) {
    return {name, record, dataSet, [=](TIPTCData& d) { (d.*set)(value); }, [=](TIPTCData& d) { return (d.*get)(); },
            value, {value}};
}

// Each list value is expected as a data set of its own under the same number, so values goes into
// stored as it is, while the reading is compared in joined form.
TPropertyCase List(const char* name, int record, int dataSet, TListSet set, TListGet get,
                   const std::vector<std::string>& values) {
    return {name, record, dataSet, [=](TIPTCData& d) { (d.*set)(values); },
            [=](TIPTCData& d) { return Joined((d.*get)()); }, Joined(values), values};
}

// The data set holds a binary number, which exiftool lists in decimal, so the same decimal text is
// expected from both readers.
TPropertyCase Word(const char* name, int record, int dataSet, TWordSet set, TWordGet get, uint16_t value) {
    return {name,
            record,
            dataSet,
            [=](TIPTCData& d) { (d.*set)(TWordTagValue(value)); },
            [=](TIPTCData& d) { return std::to_string((d.*get)().Value()); },
            std::to_string(value),
            {std::to_string(value)}};
}

// The expected texts come from the value passed in, not from the object, so a setter that shifts
// the day is noticed.
TPropertyCase DateCase(const char* name, int record, int dataSet, TDateSet set, TDateGet get,
                       platform::TDateTime value) {
    return {name, record, dataSet, [=](TIPTCData& d) { (d.*set)(TDateTimeTagValue(value)); },
            [=](TIPTCData& d) { return DateText((d.*get)()); }, DateText(TDateTimeTagValue(value)),
            {DateText(TDateTimeTagValue(value))}};
}

// The stored digit is given by hand instead of being worked out from the enumerator, so the table
// itself states that ipHighest is written as "1" and ipNormal as "5".
TPropertyCase Priority(const char* name, int record, int dataSet, TPrioritySet set, TPriorityGet get,
                       TIPTCPriority value, const std::string& stored) {
    return {name, record, dataSet, [=](TIPTCData& d) { (d.*set)(value); },
            [=](TIPTCData& d) { return std::to_string(static_cast<int>((d.*get)())); },
            std::to_string(static_cast<int>(value)), {stored}};
}

std::vector<TPropertyCase> PropertyCases() {
    using D = TIPTCData;
    // No two rows may share a record and number: the JPEG test writes all rows into one object,
    // where a later row would replace an earlier one. ActionAdvised is spelled out in full because
    // none of the helpers fits an enumeration stored as two digits.
    return {
        Word("ModelVersion", 1, 0, &D::SetModelVersion, &D::ModelVersion, 4),
        Text("Destination", 1, 5, &D::SetDestination, &D::Destination, "Newsroom"),
        Word("FileFormat", 1, 20, &D::SetFileFormat, &D::FileFormat, 11),
        Word("FileFormatVersion", 1, 22, &D::SetFileFormatVersion, &D::FileFormatVersion, 2),
        Text("ServiceIdentifier", 1, 30, &D::SetServiceIdentifier, &D::ServiceIdentifier, "Wire 7"),
        Text("EnvelopeNumberString", 1, 40, &D::SetEnvelopeNumberString, &D::EnvelopeNumberString, "00012345"),
        Text("ProductID", 1, 50, &D::SetProductID, &D::ProductID, "Daily pictures"),
        Priority("EnvelopePriority", 1, 60, &D::SetEnvelopePriority, &D::EnvelopePriority, TIPTCPriority::ipHighest,
                 "1"),
        DateCase("DateSent", 1, 70, &D::SetDateSent, &D::DateSent, Date(2013, 5, 6)),
        Text("TimeSent", 1, 80, &D::SetTimeSent, &D::TimeSent, "070809+0200"),
        Text("UNOCode", 1, 100, &D::SetUNOCode, &D::UNOCode, "UNO:1234:5678:2013"),
        Word("ARMIdentifier", 1, 120, &D::SetARMIdentifier, &D::ARMIdentifier, 1),
        Word("ARMVersion", 1, 122, &D::SetARMVersion, &D::ARMVersion, 2),
        Word("RecordVersion", 2, 0, &D::SetRecordVersion, &D::RecordVersion, 4),
        Text("ObjectTypeRef", 2, 3, &D::SetObjectTypeRef, &D::ObjectTypeRef, "01:News"),
        Text("ObjectAttributeRef", 2, 4, &D::SetObjectAttributeRef, &D::ObjectAttributeRef, "001:Current"),
        Text("ObjectName", 2, 5, &D::SetObjectName, &D::ObjectName, "Harbour at dawn"),
        Text("EditStatus", 2, 7, &D::SetEditStatus, &D::EditStatus, "Corrected"),
        Priority("Urgency", 2, 10, &D::SetUrgency, &D::Urgency, TIPTCPriority::ipNormal, "5"),
        List("SubjectRefs", 2, 12, &D::SetSubjectRefs, &D::SubjectRefs,
             {"IPTC:04000000:economy:", "IPTC:15000000:sport:"}),
        Text("CategoryCode", 2, 15, &D::SetCategoryCode, &D::CategoryCode, "SPO"),
        List("SupplementaryCategories", 2, 20, &D::SetSupplementaryCategories, &D::SupplementaryCategories,
             {"Sailing", "Harbours"}),
        Text("FixtureIdentifier", 2, 22, &D::SetFixtureIdentifier, &D::FixtureIdentifier, "MORNING-SHOTS"),
        List("Keywords", 2, 25, &D::SetKeywords, &D::Keywords, {"boat", "sea"}),
        List("ContentLocationCodes", 2, 26, &D::SetContentLocationCodes, &D::ContentLocationCodes, {"DEU", "FRA"}),
        List("ContentLocationNames", 2, 27, &D::SetContentLocationNames, &D::ContentLocationNames,
             {"Germany", "France"}),
        DateCase("ReleaseDate", 2, 30, &D::SetReleaseDate, &D::ReleaseDate, Date(2014, 1, 2)),
        DateCase("ExpirationDate", 2, 37, &D::SetExpirationDate, &D::ExpirationDate, Date(2015, 12, 31)),
        Text("SpecialInstructions", 2, 40, &D::SetSpecialInstructions, &D::SpecialInstructions, "No archive use"),
        {"ActionAdvised", 2, 42, [](D& d) { d.SetActionAdvised(TIPTCActionAdvised::iaObjectReplace); },
         [](D& d) { return std::to_string(static_cast<int>(d.ActionAdvised())); }, "2", {"02"}},
        DateCase("DateCreated", 2, 55, &D::SetDateCreated, &D::DateCreated, Date(2013, 5, 4)),
        DateCase("DigitalCreationDate", 2, 62, &D::SetDigitalCreationDate, &D::DigitalCreationDate, Date(2013, 5, 5)),
        Text("OriginatingProgram", 2, 65, &D::SetOriginatingProgram, &D::OriginatingProgram, "Glimmerlook"),
        Text("ProgramVersion", 2, 70, &D::SetProgramVersion, &D::ProgramVersion, "1.2.3"),
        Text("ObjectCycleCode", 2, 75, &D::SetObjectCycleCode, &D::ObjectCycleCode, "a"),
        List("Bylines", 2, 80, &D::SetBylines, &D::Bylines, {"Ann Lee", "Bob Roe"}),
        List("BylineTitles", 2, 85, &D::SetBylineTitles, &D::BylineTitles, {"Staff photographer"}),
        Text("City", 2, 90, &D::SetCity, &D::City, "Kiel"),
        Text("SubLocation", 2, 92, &D::SetSubLocation, &D::SubLocation, "Pier 4"),
        Text("ProvinceOrState", 2, 95, &D::SetProvinceOrState, &D::ProvinceOrState, "Schleswig-Holstein"),
        Text("CountryCode", 2, 100, &D::SetCountryCode, &D::CountryCode, "DEU"),
        Text("CountryName", 2, 101, &D::SetCountryName, &D::CountryName, "Germany"),
        Text("OriginalTransmissionRef", 2, 103, &D::SetOriginalTransmissionRef, &D::OriginalTransmissionRef, "KI-0042"),
        Text("Headline", 2, 105, &D::SetHeadline, &D::Headline, "Ships come in"),
        Text("Credit", 2, 110, &D::SetCredit, &D::Credit, "Harbour Agency"),
        Text("Source", 2, 115, &D::SetSource, &D::Source, "Own report"),
        Text("CopyrightNotice", 2, 116, &D::SetCopyrightNotice, &D::CopyrightNotice, "(c) 2013 Ann Lee"),
        List("Contacts", 2, 118, &D::SetContacts, &D::Contacts, {"desk@example.org", "+49 431 000"}),
        Text("CaptionOrAbstract", 2, 120, &D::SetCaptionOrAbstract, &D::CaptionOrAbstract, "Ferries at the pier"),
        List("WritersOrEditors", 2, 122, &D::SetWritersOrEditors, &D::WritersOrEditors, {"C. Doe", "D. Poe"}),
        Text("ImageTypeCode", 2, 130, &D::SetImageTypeCode, &D::ImageTypeCode, "3P"),
        Text("LanguageIdentifier", 2, 135, &D::SetLanguageIdentifier, &D::LanguageIdentifier, "de"),
        Text("AudioTypeCode", 2, 150, &D::SetAudioTypeCode, &D::AudioTypeCode, "1A"),
    };
}

// The record and number of every data set the object holds.
std::set<TDataSetKey> DataSetsOf(TIPTCData& data) {
    // As a set it holds a repeated data set once: two keywords give the single key {2, 25}.
    std::set<TDataSetKey> keys;
    // The section IDs are the record numbers, so the cast walks through records 1 to 9. Going
    // through them all is what reveals a setter that writes into a foreign record.
    for (int record = 1; record <= 9; ++record) {
        const TIPTCSection& section = data.Sections(static_cast<TIPTCSectionID>(record));
        for (int i = 0; i < section.Count(); ++i) keys.insert({record, section[i]->ID()});
    }
    return keys;
}

// Each setter, alone on a new object, writes exactly the data sets of its own record and numbers: a
// setter writing another number is seen even when its getter reads that number too (a read-back would
// agree with it) and without an outside reader.
TEST(IPTCProperties, EachSetterWritesItsOwnDataSets) {
    struct TSetterCase {
        std::string name;
        std::function<void(TIPTCData&)> write;
        // A set, because the date-time and pair setters write two numbers in one call.
        std::set<TDataSetKey> keys;
    };
    std::vector<TSetterCase> cases;
    for (const TPropertyCase& c : PropertyCases()) cases.push_back({c.name, c.write, {{c.record, c.dataSet}}});
    // The lambdas below hold this by reference, so it has to live in the test body until the loop
    // has run them.
    const TDateTimeTagValue when(platform::TryEncodeDateTime({2013, 5, 6}, {7, 8, 9}).value());
    using D = TIPTCData;
    // Setters without a row of their own in PropertyCases: those that fill two data sets, and the
    // PS names, which write to a number that another property also uses, such as 2:5 for both
    // PSDocumentTitle and ObjectName.
    const std::vector<TSetterCase> more = {
        {"DateTimeSent", [&](D& d) { d.SetDateTimeSent(when); }, {{1, 70}, {1, 80}}},
        {"DateTimeSent offset", [&](D& d) { d.SetDateTimeSent(when, true, 2, 0); }, {{1, 70}, {1, 80}}},
        {"DateTimeCreated", [&](D& d) { d.SetDateTimeCreated(when); }, {{2, 55}, {2, 60}}},
        {"DateTimeCreated offset", [&](D& d) { d.SetDateTimeCreated(when, false, 5, 30); }, {{2, 55}, {2, 60}}},
        {"PSDocumentTitle", [](D& d) { d.SetPSDocumentTitle("t"); }, {{2, 5}}},
        {"PSCreator", [](D& d) { d.SetPSCreator("c"); }, {{2, 80}}},
        {"PSCreatorJobTitle", [](D& d) { d.SetPSCreatorJobTitle("j"); }, {{2, 85}}},
        {"PSCopyrightNotice", [](D& d) { d.SetPSCopyrightNotice("n"); }, {{2, 116}}},
        {"PSDescription", [](D& d) { d.SetPSDescription("d"); }, {{2, 120}}},
        {"BylineValues", [](D& d) { d.SetBylineValues({"a=b"}); }, {{2, 80}, {2, 85}}},
        {"PSCreatorValues", [](D& d) { d.SetPSCreatorValues({"a=b"}); }, {{2, 80}, {2, 85}}},
        {"ContentLocationValues", [](D& d) { d.SetContentLocationValues({"DEU=Germany"}); }, {{2, 26}, {2, 27}}},
    };
    cases.insert(cases.end(), more.begin(), more.end());
    for (const TSetterCase& c : cases) {
        // A new object for each case, so that the keys found come from one setter alone. Nothing
        // is saved here, so the 1:90 marker that saving adds does not appear among them.
        TIPTCData data;
        c.write(data);
        EXPECT_EQ(DataSetsOf(data), c.keys) << c.name;
    }
}

// Writes the whole table into one object, so it also shows that the properties do not disturb each
// other on the way through the file.
TEST(IPTCProperties, EachPropertyReadsBackFromAJPEGHereAndInExiftool) {
    const std::vector<TPropertyCase> cases = PropertyCases();
    TempFile file;
    // Saving writes into an existing picture, so the JPEG has to be there first.
    WriteTinyJPEG(file.Path());
    TIPTCData data;
    for (const TPropertyCase& c : cases) c.write(data);
    data.SaveToGraphic(file.Path().string());

    TIPTCData back;
    // An assertion, since without loaded data each row below would fail for the same reason.
    ASSERT_TRUE(back.LoadFromGraphic(file.Path().string()));
    for (const TPropertyCase& c : cases) EXPECT_EQ(c.read(back), c.expectedRead) << c.name;

    // The outside check comes last, so the library's own reading has been compared even where the
    // test is then skipped.
    const std::optional<TToolDataSets> tool = ExiftoolDataSets(file.Path());
    if (!tool) GTEST_SKIP() << "exiftool not installed";
    for (const TPropertyCase& c : cases) {
        // Looks up the listed keys only, so further data sets in the file, such as the 1:90
        // marker, do not matter.
        const auto it = tool->find({c.record, c.dataSet});
        // A data set that was not found compares as an empty list, which fails with the property's
        // name instead of dereferencing end().
        EXPECT_EQ(it == tool->end() ? std::vector<std::string>{} : it->second, c.stored)
            << c.name << " at " << c.record << ":" << c.dataSet;
    }
}

// Text is UTF-8, marked so (1:90) for other readers.
TEST(IPTCProperties, UTF8TextIsReadAsSuchByExiftool) {
    TempFile file;
    WriteTinyJPEG(file.Path());
    TIPTCData data;
    // The literal is split because "b" and "e" are hexadecimal digits and would otherwise be taken
    // into the escape \xB8.
    data.SetCity("K\xC3\xB8" "benhavn");
    data.SetKeywords({"caf\xC3\xA9", "na\xC3\xAFve"});
    data.SaveToGraphic(file.Path().string());
    TIPTCData back;
    ASSERT_TRUE(back.LoadFromGraphic(file.Path().string()));
    EXPECT_EQ(back.City(), "K\xC3\xB8" "benhavn");
    // Called only to learn whether exiftool runs; the data sets it returns are not used.
    if (!ExiftoolDataSets(file.Path())) GTEST_SKIP() << "exiftool not installed";
    EXPECT_EQ(ExiftoolValue(file.Path(), "IPTC:City"), "K\xC3\xB8" "benhavn");
    // exiftool prints the values of a repeated tag on one line, joined with a comma and a space.
    EXPECT_EQ(ExiftoolValue(file.Path(), "IPTC:Keywords"), "caf\xC3\xA9, na\xC3\xAFve");
}

// The date-times with offsets of their own, Photoshop's names for the first data set of a number,
// and the pair accessors (a name without a value adds no empty value).
TEST(IPTCProperties, DateTimesAliasesAndPairs) {
    TempFile file;
    WriteTinyJPEG(file.Path());
    const platform::TDateTime when = platform::TryEncodeDateTime({2013, 5, 6}, {7, 8, 9}).value();
    TIPTCData data;
    // The flag is the sign of the offset: false with 5 and 30 is stored as -0530, and true with 2
    // and 0 in the next call as +0200.
    data.SetDateTimeCreated(TDateTimeTagValue(when), false, 5, 30);
    data.SetDateTimeSent(TDateTimeTagValue(when), true, 2, 0);
    data.SetBylineValues({"Ann Lee=Staff photographer", "Bob Roe="});
    // Has to follow SetBylineValues: it replaces the first 2:80 in place and leaves that byline's
    // title and the second byline alone.
    data.SetPSCreator("Ann B. Lee");  // the first byline only
    data.SetContentLocationValues({"DEU=Germany", "FRA=France"});
    data.SetPSDocumentTitle("Harbour");
    data.SetPSCopyrightNotice("(c) Ann Lee");
    data.SetPSDescription("Ferries at the pier");
    data.SaveToGraphic(file.Path().string());

    TIPTCData back;
    ASSERT_TRUE(back.LoadFromGraphic(file.Path().string()));
    // Builds a time on the same day, 6 May 2013. The casts are needed because braces do not allow
    // an int to narrow to uint16_t.
    const auto at = [](int h, int n, int s) {
        return platform::TryEncodeDateTime({2013, 5, 6}, {static_cast<uint16_t>(h), static_cast<uint16_t>(n),
                                                          static_cast<uint16_t>(s)})
            .value();
    };
    EXPECT_DOUBLE_EQ(back.DateTimeCreated().Value(), when);  // the offset is not applied
    // With the last argument true the offset is taken off to give UTC: 07:08:09 at -05:30 is
    // 12:38:09. For the sent time, 07:08:09 at +02:00 is 05:08:09.
    EXPECT_DOUBLE_EQ(back.ApplicationSection().GetDateTimeValue(55, 60, true).Value(), at(12, 38, 9));
    EXPECT_DOUBLE_EQ(back.DateTimeSent().Value(), when);
    EXPECT_DOUBLE_EQ(back.EnvelopeSection().GetDateTimeValue(70, 80, true).Value(), at(5, 8, 9));
    // Collects 2:80 and 2:85 in the order they are held, because a title belongs to the byline
    // directly before it; separate lists of names and titles would not show that.
    std::vector<std::pair<int, std::string>> bylines;
    const TIPTCSection& application = back.ApplicationSection();
    for (int i = 0; i < application.Count(); ++i)
        if (application[i]->ID() == 80 || application[i]->ID() == 85)
            bylines.emplace_back(application[i]->ID(), application[i]->AsString());
    EXPECT_EQ(bylines, (std::vector<std::pair<int, std::string>>{
                           {80, "Ann B. Lee"}, {85, "Staff photographer"}, {80, "Bob Roe"}}));
    // The second 2:80 has no 2:85 after it, so its pair ends in a bare "=", the same form in which
    // it was set.
    EXPECT_EQ(back.GetBylineValues(), (std::vector<std::string>{"Ann B. Lee=Staff photographer", "Bob Roe="}));
    EXPECT_EQ(back.GetPSCreatorValues(), back.GetBylineValues());
    EXPECT_EQ(back.PSCreator(), "Ann B. Lee");
    EXPECT_EQ(back.PSCreatorJobTitle(), "Staff photographer");
    EXPECT_EQ(back.GetContentLocationValues(), (std::vector<std::string>{"DEU=Germany", "FRA=France"}));
    EXPECT_EQ(back.ObjectName(), "Harbour");
    EXPECT_EQ(back.CopyrightNotice(), "(c) Ann Lee");
    EXPECT_EQ(back.CaptionOrAbstract(), "Ferries at the pier");

    const std::optional<TToolDataSets> tool = ExiftoolDataSets(file.Path());
    if (!tool) GTEST_SKIP() << "exiftool not installed";
    // The times are expected as stored, local time followed by the offset, so 2:60 is
    // "070809-0530" and not the UTC time checked above.
    const TToolDataSets expected = {
        {{1, 70}, {"20130506"}}, {{1, 80}, {"070809+0200"}}, {{2, 5}, {"Harbour"}},
        {{2, 26}, {"DEU", "FRA"}}, {{2, 27}, {"Germany", "France"}}, {{2, 55}, {"20130506"}},
        {{2, 60}, {"070809-0530"}}, {{2, 80}, {"Ann B. Lee", "Bob Roe"}}, {{2, 85}, {"Staff photographer"}},
        {{2, 116}, {"(c) Ann Lee"}}, {{2, 120}, {"Ferries at the pier"}}};
    for (const auto& [key, values] : expected) {
        const auto it = tool->find(key);
        EXPECT_EQ(it == tool->end() ? std::vector<std::string>{} : it->second, values)
            << key.first << ":" << key.second;
    }
    // Here exiftool prints its formatted value, with colons, where the verbose listing gave the
    // raw characters.
    EXPECT_EQ(ExiftoolValue(file.Path(), "IPTC:TimeCreated"), "07:08:09-05:30");
}

} // namespace
} // namespace metadata
