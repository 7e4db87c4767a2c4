#pragma once
// Which files a folder listing keeps.
// TFileFilter accepts a file by its extension, from a ";"-separated list ("jpg;.png;tif"; an empty
// list accepts everything), and asks an optional handler about files whose extension is not listed.
// TRegExFileFilter accepts names by wildcard masks ("*.jpg;IMG_0001.*") with optional exclusion
// masks; the masks ignore letter case and match the end of the name, so "*.jpg" matches a full
// path. Only "*" and "?" are wildcards; every other character stands for itself.
#include "Common/stringhash.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace common {

// The extension of the name part of FileName, dot included: from the last "." after the last "/",
// or empty.
QStringView FileExtOf(QStringView fileName);

class TFileFilter {
public:
    // Called with a file whose extension is not in the set; sets accept to keep it.
    using TCustomFilterEvent = std::function<void(const QString& fileName, bool& accept)>;

    explicit TFileFilter(const QString& ext = {});
    virtual ~TFileFilter() = default;

    const QString& Ext() const { return ext_; }
    // Items are split at ";", empty ones skipped, a "." put in front of items without one; no
    // trimming, and "*" or "?" have no meaning here.
    void SetExt(const QString& value);

    // Ext carries its dot (".jpg"). True when the set is empty or holds Ext, ignoring case.
    bool IsValidExt(QStringView ext) const;
    virtual bool IsValidFile(const QString& fileName) const;

    TCustomFilterEvent OnCustomFilter;

private:
    QString ext_;
    TWideStringHash hash_;
};

class TRegExFileFilter {
public:
    // Masks are ";"-separated; a mask without "." gets "*." put in front ("jpg" means "*.jpg").
    // "*", "*.*", an empty or blank include list set no restriction; an empty exclude list
    // excludes nothing.
    TRegExFileFilter(const QString& filter, const QString& exclude);
    // A filter for names given literally, every character standing for itself ("*", "?" and ";"
    // included), each matching the end of a name, ignoring case. No names: no restriction.
    static TRegExFileFilter ForLiteralNames(const QStringList& names);

    ~TRegExFileFilter();
    TRegExFileFilter(TRegExFileFilter&&) noexcept;
    TRegExFileFilter& operator=(TRegExFileFilter&&) noexcept;

    bool IsValidFile(const QString& fileName) const;

    // The expression one mask list stands for: "(?i)" and one end-anchored alternative per mask.
    static QString MasksToRegEx(const QString& masks);

private:
    class TPattern;
    TRegExFileFilter() = default;

    std::unique_ptr<TPattern> filter_;   // null: no include restriction
    std::unique_ptr<TPattern> exclude_;  // null: nothing excluded
};

} // namespace common
