/*
 * Turns the plural expression of a catalogue header into a tree and evaluates it for a count.
 * ParseHeader picks the number of forms and the expression out of the header text, and TParser
 * builds the nodes of an Expression from it. The rule takes over the result only when the whole
 * text was parsed. FormFor then evaluates the tree from its root and maps a result out of range to
 * form 0; without a parsed expression it applies English's rule.
 */
#include "platform/ui/pluralforms.h"

#include <QRegularExpression>

#include <utility>
#include <vector>

namespace platform {

// The parsed expression as a tree in one vector, children before their parents.
struct TPluralRule::Expression {
    // Count is the variable n and Number a constant; both are leaves. If is the ?: operator and
    // the only one that uses the third child.
    enum class Op { Count, Number, Not, Mul, Div, Mod, Add, Sub, Less, Greater, LessEq, GreaterEq, Eq, NotEq, And, Or, If };
    struct Node {
        Op op;
        uint64_t value = 0; // Number
        // Indexes into nodes, -1 for no child. Indexes stay valid when the vector grows, where
        // pointers would not.
        int a = -1, b = -1, c = -1;
    };
    std::vector<Node> nodes;
    int root = -1;

    // Computes in unsigned 64-bit numbers, with comparisons giving 0 or 1. A subtraction below
    // zero wraps: n - 2 for n = 1 is a huge value, which FormFor turns into form 0 if it is the
    // final result.
    uint64_t Evaluate(int At, uint64_t n) const {
        const Node& x = nodes[size_t(At)];
        // Leaves and Not lack a second child, so they must be settled before both children are
        // evaluated below. And, Or and If are here to evaluate only the operands they need, as C
        // does.
        switch (x.op) {
        case Op::Count: return n;
        case Op::Number: return x.value;
        case Op::Not: return !Evaluate(x.a, n);
        case Op::And: return Evaluate(x.a, n) && Evaluate(x.b, n);
        case Op::Or: return Evaluate(x.a, n) || Evaluate(x.b, n);
        case Op::If: return Evaluate(x.a, n) ? Evaluate(x.b, n) : Evaluate(x.c, n);
        default: break;
        }
        const uint64_t l = Evaluate(x.a, n), r = Evaluate(x.b, n);
        switch (x.op) {
        case Op::Mul: return l * r;
        case Op::Div: return r == 0 ? 0 : l / r; // a rule that divides by zero picks the first form
        case Op::Mod: return r == 0 ? 0 : l % r;
        case Op::Add: return l + r;
        case Op::Sub: return l - r;
        case Op::Less: return l < r;
        case Op::Greater: return l > r;
        case Op::LessEq: return l <= r;
        case Op::GreaterEq: return l >= r;
        case Op::Eq: return l == r;
        case Op::NotEq: return l != r;
        default: return 0;
        }
    }
};

namespace {

using Op = TPluralRule::Expression::Op;

// Recursive descent in C's precedence; any fault fails the whole parse.
class TParser {
public:
    TParser(QByteArray Text, TPluralRule::Expression& Out) : s(std::move(Text)), out(Out) {}

    bool Parse() {
        out.root = Conditional();
        Skip();
        // Text left over is a fault as well: "n != 1 n" parses up to the 1 and is then refused.
        return ok && pos == s.size();
    }

private:
    // Deeper nesting (parentheses, conditions, "!"), or a longer chain of operators (evaluated
    // recursively), than any real rule has is refused rather than risking the stack.
    static constexpr int MaxDepth = 64;
    static constexpr size_t MaxNodes = 256;

    void Skip() {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n')) ++pos;
    }
    // Consumes the token if it comes next. On a mismatch only blanks have been skipped, so the
    // caller can try another token at the same place.
    bool Take(const char* Token) {
        Skip();
        const qsizetype n = qsizetype(qstrlen(Token));
        if (s.mid(pos, n) != Token) return false;
        // "<", ">" and "!" must not take the first half of "<=", ">=" and "!=".
        if (n == 1 && pos + 1 < s.size() && s[pos + 1] == '=' && (Token[0] == '<' || Token[0] == '>' || Token[0] == '!'))
            return false;
        pos += n;
        return true;
    }
    int Add(Op O, int A = -1, int B = -1) {
        if (out.nodes.size() >= MaxNodes) return Fail();
        // Operands are parsed before their operator is added, which keeps children before parents.
        out.nodes.push_back({O, 0, A, B, -1});
        return int(out.nodes.size()) - 1;
    }
    int Fail() {
        ok = false;
        return -1;
    }

    // Counts one level of nesting for as long as it lives, so every return path gives the level
    // back.
    struct TDepth {
        explicit TDepth(int& D) : d(D) { ++d; }
        ~TDepth() { --d; }
        int& d;
    };

    int Conditional() {
        const TDepth guard(depth);
        if (depth > MaxDepth) return Fail();
        const int condition = Binary(0);
        if (!ok || !Take("?")) return condition;
        const int yes = Conditional();
        if (!ok || !Take(":")) return Fail();
        // The recursion makes ?: group to the right: "a ? 0 : b ? 1 : 2" reads as "a ? 0 : (b ? 1
        // : 2)". Each further condition in such a chain is one level deeper.
        const int no = Conditional();
        if (!ok) return -1;
        const int node = Add(Op::If, condition, yes);
        out.nodes[size_t(node)].c = no;
        return node;
    }

    // Binary operators by level, loosest first.
    int Binary(int Level) {
        static const std::vector<std::vector<std::pair<const char*, Op>>> levels{
            {{"||", Op::Or}},
            {{"&&", Op::And}},
            {{"==", Op::Eq}, {"!=", Op::NotEq}},
            {{"<=", Op::LessEq}, {">=", Op::GreaterEq}, {"<", Op::Less}, {">", Op::Greater}},
            {{"+", Op::Add}, {"-", Op::Sub}},
            {{"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}},
        };
        if (Level == int(levels.size())) return Unary();
        // Operands come from the next tighter level, so "n%10==1" has its % node built at the last
        // level before this one joins it to the 1 with ==. The loop groups equal operators to the
        // left: "n-2-1" is (n-2)-1.
        int left = Binary(Level + 1);
        while (ok) {
            const std::pair<const char*, Op>* found = nullptr;
            for (const auto& candidate : levels[size_t(Level)])
                if (Take(candidate.first)) {
                    found = &candidate;
                    break;
                }
            if (!found) break;
            const int right = Binary(Level + 1);
            if (!ok) break;
            left = Add(found->second, left, right);
        }
        return ok ? left : -1;
    }

    int Unary() {
        if (Take("!")) {
            const TDepth guard(depth);
            if (depth > MaxDepth) return Fail();
            const int operand = Unary();
            return ok ? Add(Op::Not, operand) : -1;
        }
        if (Take("(")) {
            // Starts again at the loosest level, so parentheses may hold any expression, and
            // counts towards the nesting limit there.
            const int inner = Conditional();
            if (!ok || !Take(")")) return Fail();
            return inner;
        }
        Skip();
        if (pos < s.size() && s[pos] == 'n') {
            ++pos;
            return Add(Op::Count);
        }
        if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            uint64_t value = 0;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                // Tested before the multiplication, so that value * 10 plus a digit up to 9 cannot
                // overflow.
                if (value > (UINT64_MAX - 9) / 10) return Fail();
                value = value * 10 + uint64_t(s[pos++] - '0');
            }
            const int node = Add(Op::Number);
            out.nodes[size_t(node)].value = value;
            return node;
        }
        return Fail();
    }

    const QByteArray s;
    TPluralRule::Expression& out;
    qsizetype pos = 0;
    int depth = 0;
    bool ok = true;
};

} // namespace

TPluralRule::TPluralRule() = default;

bool TPluralRule::ParseHeader(const QString& Header) {
    // Finds the field at the start of a line. From "nplurals=2; plural=n != 1;" it captures "2"
    // and "n != 1"; the last semicolon may be missing. At most three digits are accepted for the
    // number of forms, so toInt cannot overflow.
    static const QRegularExpression line(QStringLiteral("(?:^|\\n)Plural-Forms:\\s*nplurals\\s*=\\s*(\\d{1,3})\\s*;"
                                                        "\\s*plural\\s*=([^;\\n]*);?"));
    const QRegularExpressionMatch match = line.match(Header);
    if (!match.hasMatch()) return false;
    const int forms = match.captured(1).toInt();
    if (forms < 1) return false;
    auto expression = std::make_shared<Expression>();
    TParser parser(match.captured(2).toLatin1(), *expression);
    if (!parser.Parse()) return false;
    // Set together and only now, so that each earlier return leaves the old rule whole.
    FForms = forms;
    FPlural = std::move(expression);
    return true;
}

int TPluralRule::FormFor(uint64_t Count) const {
    const uint64_t form = FPlural ? FPlural->Evaluate(FPlural->root, Count) : uint64_t(Count != 1);
    // Compared in 64 bits before the cast to int, so a huge result cannot turn into a valid index.
    // With two forms, a result of 2 gives 0.
    return form < uint64_t(FForms) ? int(form) : 0;
}

} // namespace platform
