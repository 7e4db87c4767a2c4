#pragma once
// A most-recently-used list of the SQL statements a program has run, each with its parameters
// written into the text and a one-line caption, for showing to a developer. It is optional: the
// process-wide QueryHistory is empty unless the program creates one, and every reporter checks it.
// The expanded text is for display only and must never be executed: values are inlined without
// the escaping a statement would need.
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace common {

struct THistoryRec {
    QString Caption;
    QString SQL;
};

class TQueryHistory {
public:
    // Params: items separated by the character with code 5, each "Key=Value" split at the first
    // "=". Key[0] is the type code ("s"/"w" text, "g"/"b" binary, "d" date and time as days since
    // 1899-12-30, anything else a number written as it stands), Key[1] is unused, the rest is the
    // parameter's name. Thread-safe.
    void Add(const QString& SQL, const QString& Params);

    // The statement with every ":Name" reference (any letter case) replaced by the value. The
    // replacement is plain text substitution in the order of the items, so a parameter whose name
    // begins another's also changes that one's references.
    static QString ExpandParams(const QString& SQL, const QString& Params);
    // The first non-blank line, trimmed; a lone "select" or "select *" line takes the next line too.
    static QString QueryCaption(const QString& SQL);

    // A copy of the entries, the most recently recorded first.
    std::vector<THistoryRec> Items() const;

private:
    mutable std::mutex FLock;
    std::vector<THistoryRec> FItems;
};

// The process-wide history, or none (the default).
inline std::unique_ptr<TQueryHistory> QueryHistory;

} // namespace common
