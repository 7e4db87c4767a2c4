#pragma once
// The reader of the XML document model (xmlnode.h) and the write options of its writer.
//
// The reader is a forgiving byte-oriented tokenizer: it knows elements, double-quoted and unquoted
// attributes, one text per element, comments and the entities of XmlDecode; it skips declarations,
// processing instructions and DOCTYPE (a CDATA section is skipped up to its first ">"). Malformed
// input never raises: it yields whatever tree the rules build, and the reading ends quietly at the
// end of the input, at an empty tag name, at an end tag without name and at an empty comment.
// Damaged() tells a caller that must not lose data that the text was not a complete document.
#include <QByteArray>
#include <QString>

#include <memory>

#include "Common/xmlnode.h"

namespace platform {
class TStream;
}

namespace common {

enum TWriteXMLOption : unsigned {
    wxoUseDefComment = 1u << 0,
    wxoWriteXMLHeader = 1u << 1,
    wxoWriteEmptyAttributes = 1u << 2,
    wxoCloseInvalidTags = 1u << 3,
};
using TWriteXMLOptions = unsigned;
// What every file of the system is written with.
constexpr TWriteXMLOptions kFileWriteOptions = wxoUseDefComment | wxoWriteXMLHeader | wxoCloseInvalidTags;

// The comment the writer puts on the second line; a node with this text is never written again.
extern const char kDefaultComment[];

class TxmlParser {
public:
    // Root is the caller's and is filled by the parse (its children are replaced; its own name,
    // value and attributes stay). Without Root the parser makes a node named "Root", which the
    // caller takes with TakeRoot() (else it is freed with the parser).
    explicit TxmlParser(TxmlNode* Root = nullptr);
    ~TxmlParser();
    TxmlParser(const TxmlParser&) = delete;
    TxmlParser& operator=(const TxmlParser&) = delete;

    // Parses the rest of the stream.
    void LoadFromStream(platform::TStream& Stream);
    // Parses the file when it exists; a missing file changes nothing. A file that exists but cannot
    // be read raises the platform's open or read error.
    void LoadFromFile(const QString& FileName);
    void LoadFromBytes(const QByteArray& Data);
    void SaveToFile(const QString& FileName);

    TxmlNode* Root() const { return fRoot; }
    std::unique_ptr<TxmlNode> TakeRoot() { return std::move(fOwnedRoot); }
    // The encoding attribute of the last declaration read (recorded, never used for decoding).
    const QByteArray& Encoding() const { return fEncoding; }

    // The last parse did not read a whole document: it stopped before the end of the input, left
    // elements open, ran a comment up to the end, or found nothing in a text that is not blank.
    bool Damaged() const { return !fDamage.isEmpty(); }
    const QString& DamageReason() const { return fDamage; }

    // Inputs beyond this size are read up to it only (and reported as damaged).
    static constexpr qsizetype kMaxInputSize = qsizetype(64) << 20;
    // Elements nested deeper than this end the reading (and are reported as damaged).
    static constexpr int kMaxDepth = 256;

private:
    enum class TokenType { xtTag, xtEndTag, xtComment, xtText, xtNone };
    struct Token;

    void Parse();
    Token NextToken();
    QByteArray ReadWord();
    QByteArray ReadName();
    void ReadAttributes(TStrAttrHash& Hash);
    QByteArray ReadValue();
    QByteArray ReadComment();
    void SkipBlanks();
    bool AtEnd() const { return fPos >= fData.size(); }
    char Peek(qsizetype Ahead = 0) const {
        return fPos + Ahead < fData.size() ? fData[fPos + Ahead] : '\0';
    }

    std::unique_ptr<TxmlNode> fOwnedRoot;
    TxmlNode* fRoot = nullptr;
    QByteArray fEncoding;
    QByteArray fData;
    qsizetype fPos = 0;
    bool fTruncated = false;
    bool fOpenComment = false;
    QString fDamage;
};

// Parses the file into a new node named "Root" (empty when the file is missing).
std::unique_ptr<TxmlNode> LoadXMLFile(const QString& FileName);

} // namespace common
