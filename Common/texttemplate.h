#pragma once
// Text templates: a pattern of literal text and macros between brackets, each macro with a name
// and an optional format after a divider ("IMG_[counter:4].[ext]" with the delimiters "[]:"). The
// caller parses the pattern once, sets each macro's value and asks for the result. With
// toFileName the result is a safe file name: no character a file name cannot or should not hold,
// and never "." or ".."; a macro's value can never add a folder level, even with toAllowFolders,
// which lets only the pattern's own literal text name sub-folders (always below the target).
#include <QFlags>
#include <QString>

#include <cstdint>
#include <vector>

namespace common {

struct TMacro {
    QString Name;
    QString Format;
    QString Value;

    // True when S equals Name ignoring letter case.
    bool IsName(const QString& S) const;
    // The decimal text of AValue, zero-padded after the sign to the width the format gives
    // (a format that is no number gives no padding).
    QString Get(int64_t AValue) const;
    // The first N characters of AValue when the format is a number N > 0, else AValue whole.
    QString Get(const QString& AValue) const;
    // "[" + Name + (":" + Format when there is one) + "]".
    QString Source() const;
};
using PMacro = TMacro*;

enum class TTemplateOptionsType { toFileName = 1, toAllowFolders = 2 };
Q_DECLARE_FLAGS(TTemplateOptions, TTemplateOptionsType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTemplateOptions)

class TTemplate {
public:
    // Delimiters: the opening bracket, the closing bracket and the format divider ("[]:").
    TTemplate(const QString& Template, TTemplateOptions Options, const QString& Delimiters);

    int Count() const { return static_cast<int>(FMacro.size()); }
    // Raises platform::EListError for an index out of range.
    TMacro& GetMacro(int Index);
    const TMacro& GetMacro(int Index) const;
    std::vector<TMacro>::iterator begin() { return FMacro.begin(); }
    std::vector<TMacro>::iterator end() { return FMacro.end(); }

    TTemplateOptions Options() const { return FOptions; }
    void SetOptions(TTemplateOptions Value) { FOptions = Value; }

    void ClearValues();
    QString Value() const;

    // Width limit of the zero padding: no file name component can be longer anyway.
    static constexpr int MaxPadding = 255;

private:
    struct TPiece {
        QString Text;   // a literal piece
        int Macro = -1; // or the index of a macro
    };
    void ClosePiece(const QString& Buffer, bool InMacro);

    std::vector<TMacro> FMacro;
    std::vector<TPiece> FTemplate;
    TTemplateOptions FOptions;
    QChar Brackets[2];
    QChar FormatDivider;
};

// Text as one safe file name by the same rules as a toFileName result: forbidden characters and
// separators become "_", and "." or ".." becomes "_" or "__".
QString SafeFileNameComponent(const QString& Name);

} // namespace common
