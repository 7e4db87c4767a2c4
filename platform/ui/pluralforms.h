#pragma once
// The plural rule of a catalogue: its header's "Plural-Forms: nplurals=N; plural=EXPR;" says how
// many forms a counted text has and which one a count takes. EXPR is the C expression over n of
// GNU gettext (?:, ||, &&, comparisons, + - * / %, !, parentheses, decimal numbers).
#include <QString>

#include <cstdint>
#include <memory>

namespace platform {

class TPluralRule {
public:
    // English's rule: two forms, the first for 1 only.
    TPluralRule();

    // Takes the rule from a catalogue's header text. False, and the rule unchanged, when the
    // header has none or one that cannot be read.
    bool ParseHeader(const QString& Header);

    int FormCount() const { return FForms; }
    // The form Count takes, 0 .. FormCount() - 1 (0 when the rule's result lies outside).
    int FormFor(uint64_t Count) const;

    struct Expression;

private:
    int FForms = 2;
    std::shared_ptr<const Expression> FPlural; // null: English's n != 1
};

} // namespace platform
