#pragma once
// Command keys: the keys a program accepts on its command line, each bound to a published property
// of an owner object (see properties.h) by its long name, a property name or a dotted path
// ("Jpeg.Quality"). ProcessCommandLine parses a command line, optionally reads an option file,
// and assigns every key's value to its property. The key list also renders as HTML help with
// collapsible value lists, or as plain text.
//
// A short name is the key as typed, without its dash for keys that take a value ("q", "size <w>")
// and with it for switches ("-r"); a switch may be turned off with ":off" ("-r:off").
// Positional arguments arrive as the keys "%1", "%2"...
#include "Common/properties.h"
#include "platform/rtl/exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <utility>
#include <vector>

namespace common {

class EInvalidCommandKey : public platform::Exception {
public:
    using Exception::Exception;
};

class EInvalidCommandKeyValue : public platform::Exception {
public:
    using Exception::Exception;
};

// One value of a value format.
struct TPropertyRecord {
    QVariant Value;
    QString LongName;
    QString ShortName;
    QString Description;
};

// Maps the names of values, as typed, to the values a property receives.
class TPropertyFormat {
public:
    virtual ~TPropertyFormat() = default;

    // The description, or the short name when there is none, as help HTML.
    virtual QString GetDescription(const TPropertyRecord& Record) const;
    virtual void Add(const QVariant& Value, const QString& LongName, const QString& ShortName,
                     const QString& Description = QString());
    // The value named Name (long or short name, ASCII letter case ignored), or Name itself as text.
    virtual QVariant Convert(const QString& Name) const;

    void Remove(const QVariant& Value);
    bool CanConvert(const QString& Name) const;
    // The long (bLong) or short name of the first record holding Value; texts compare ignoring case.
    QString GetName(const QVariant& Value, bool bLong) const;
    QString GetHelp() const;
    QString GetTextHelp() const;

    const std::vector<TPropertyRecord>& Records() const { return FList; }
    // Whether the value list shows expanded in the help.
    bool Visible = false;

private:
    std::vector<TPropertyRecord> FList;
};

// An image the help page refers to by name (the value lists' "plus.gif" and "minus.gif"), as the
// bytes of its file, for a caller that shows the page together with its pictures.
struct THTMLImage {
    QString Name;
    QByteArray Data;
};
using THTMLImages = std::vector<THTMLImage>;

struct TCommandRecord {
    QString LongName;
    QString ShortName;
    QString Description;
    std::shared_ptr<TPropertyFormat> Format;
    QString Comment;
    bool Visible = true;
    void* UserData = nullptr;
};
using PCommandRecord = TCommandRecord*;

class TCommandKeys {
public:
    explicit TCommandKeys(TPublished* Owner);
    virtual ~TCommandKeys() = default;
    TCommandKeys(const TCommandKeys&) = delete;
    TCommandKeys& operator=(const TCommandKeys&) = delete;

    PCommandRecord Add(const QString& LongName, const QString& ShortName, const QString& Description,
                       std::shared_ptr<TPropertyFormat> Format = {}, void* UserData = nullptr);
    void AddExample(const QString& Example, int CustomData = 0);
    int CommandCount() const { return static_cast<int>(FList.size()); }
    // Raises platform::EListError for an index out of range.
    PCommandRecord GetCommands(int Index) const;
    // The first key whose long or short name is Key (ASCII letter case ignored), or nullptr.
    PCommandRecord FindCommand(const QString& Key) const;
    // Whether the last processing met the key (by short name, or long name when given).
    bool KeyExists(const QString& ShortName, const QString& LongName = QString()) const;
    // "\\" stands for one backslash and "\n" for a line feed.
    static QString ExpandValue(const QString& Value);

    // Parses Cmd and applies every value; true when anything was found. Errors: EInvalidParam,
    // EInvalidCommandKey, EInvalidCommandKeyValue, and the option file's platform::EFOpenError.
    virtual bool ProcessCommandLine(const QString& Cmd);
    virtual void SetKeyValue(const QString& Key, const QString& Value);
    virtual void Clear() { FParams.clear(); }

    // The HTML help page; Clipboard leaves out the toggles of the value lists.
    QString GetHelp(bool Clipboard) const;
    QString GetTextHelp() const;
    // The current values of the keys that name a property of the owner itself, as an HTML list.
    QString GetOptions() const;

    // A hook for derived keys, with two arguments of their choosing; nothing in the base class, and
    // the keys never call it themselves.
    virtual void CustomHook(void* Arg1, void* Arg2) {
        (void)Arg1;
        (void)Arg2;
    }

    TPublished* Owner() const { return FOwner; }
    const QStringList& Params() const { return FParams; }
    // The help page's images, or nullptr (none after creation); owned by the keys.
    THTMLImages* HTMLImages() const { return FHTMLImages.get(); }
    void SetHTMLImages(std::unique_ptr<THTMLImages> Images) { FHTMLImages = std::move(Images); }

    int UnknowParams = 0;
    QString Usage = QStringLiteral(" &lt;source&gt; &lt;destination&gt; &lt;options&gt;");
    bool AllowEmptyFileList = false;
    int ParamNumber = 0;  // the index of the parameter being applied

protected:
    virtual void DoAfterProcess() {}
    virtual void DoBeforeApply() {}
    virtual QString FormatExample(const QString& Example, int CustomData) const;
    virtual void AddParserKeys(QStringList& Keys) { (void)Keys; }
    // Follows the dotted path's object properties from the owner, stopping at the first part that
    // is none; nullptr when an object on the way is missing.
    virtual TPublished* FindPropertyOwner(const QString& Path) const;
    virtual QString GetHelpHeader() const { return {}; }
    virtual bool IsVisible(const TCommandRecord& Record) const { return Record.Visible; }
    virtual bool IsSwitch(const TCommandRecord& Record) const;

private:
    void ApplyLines(bool expand);

    TPublished* FOwner;
    std::vector<std::unique_ptr<TCommandRecord>> FList;
    QStringList FParams;
    std::vector<std::pair<QString, int>> FExamples;
    std::unique_ptr<THTMLImages> FHTMLImages;
};

// The program's key holder, or none.
inline std::unique_ptr<TCommandKeys> CommandKeys;

} // namespace common
