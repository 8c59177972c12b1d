// Tests of the text class: each group of operations with a table of cases,
// the error state, the shared result buffer, aliasing and refused memory.
#include "heap_refusal.h"
#include "strng.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// Copies the text into a std::string, so that the checks compare characters rather than addresses
// and the copy survives a later change to the object.
std::string str(const strng& s) { return s.print(); }
std::string many(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// A strng with the given text and fails 0.
struct text : strng {
    using strng::operator=;
    // The using line is needed because the derived class's own copy assignment would hide the
    // inherited forms. The text goes in through c_str(), so it ends at the first NUL in t.
    explicit text(const std::string& t) { *this = t.c_str(); }
};

// --- core ---

TEST(StrngCore, NewObjectIsEmptyWithoutError) {
    strng s;
    EXPECT_EQ(s.len(), 0);
    EXPECT_STREQ(s.print(), "");
    EXPECT_EQ(s.val(), 0);
    EXPECT_EQ(s.fail(), 0);
}

TEST(StrngCore, CopyAndMoveConstructionDoNotCompile) {
    // These checks are made while compiling, so a breach stops the build and the test has nothing
    // to do at run time.
    static_assert(!std::is_copy_constructible_v<strng>);
    static_assert(!std::is_move_constructible_v<strng>);
    static_assert(std::is_copy_assignable_v<strng>);
}

TEST(StrngCore, IndexOutsideTextGivesZeroAndLeavesFails) {
    text s("abc");
    // An error is planted first, so that an index which cleared or replaced it would show at the
    // end of the test.
    s.fails = 1;
    for (int i : {-1, 3, 4, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(s[i], 0) << i;
    EXPECT_EQ(s[0], 'a');
    EXPECT_EQ(s[2], 'c');
    EXPECT_EQ(s.fails, 1);
}

TEST(StrngCore, SetInsideStoresOutsideRefuses) {
    text s("abc");
    // Index 3 is the place of the terminator in "abc". It is refused like any index outside the
    // text, so set() cannot overwrite the end mark.
    EXPECT_EQ(s.set(3, 'x'), 1);
    EXPECT_EQ(s.set(-1, 'x'), 1);
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.set(1, 'x'), 0);
    EXPECT_EQ(str(s), "axc");
    EXPECT_EQ(s.set(1, 0), 0);  // storing NUL shortens the text
    EXPECT_EQ(str(s), "a");
    EXPECT_EQ(s.len(), 1);
}

TEST(StrngCore, FailReportsOnceThenClearsTextAndError) {
    text s("keep");
    // The null assignment records 1 and keeps the text. The text has to be looked at before fail()
    // is called, because fail() answers the code and then empties the object.
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(str(s), "keep");
    EXPECT_EQ(s.fail(), 1);
    EXPECT_EQ(str(s), "");
    EXPECT_EQ(s.fail(), 0);
}

TEST(StrngCore, RecopyKeepsLeadingCharactersAndClearsFails) {
    struct {
        int to;
        const char* want;
    } cases[] = {{10, "abcdef"}, {6, "abcdef"}, {3, "abc"}, {0, ""}, {-4, ""}};
    // A length beyond the text keeps all of it (10 for six characters), and a negative one counts
    // as 0. The error planted in each round shows that recopy() clears it.
    for (auto& c : cases) {
        text s("abcdef");
        s.fails = 1;
        EXPECT_EQ(s.recopy(c.to), 0);
        EXPECT_EQ(str(s), c.want) << c.to;
        EXPECT_EQ(s.fails, 0);
    }
}

TEST(StrngCore, ResizeEmptiesTextAndTreatsNegativeAsZero) {
    for (int n : {0, 5, -3}) {
        text s("abc");
        s.fails = 2;
        EXPECT_EQ(s.resize(n), 0);
        EXPECT_EQ(str(s), "");
        EXPECT_EQ(s.fails, 0);
        // The block is the length plus one byte for the terminator: 5 asks for 6 bytes, while 0
        // and -3 both ask for 1.
        EXPECT_EQ(last_malloc_request(), static_cast<std::size_t>(n < 0 ? 1 : n + 1));
    }
    text s("abc");
    s.fails = 1;
    EXPECT_EQ(str(s.reset()), "");
    EXPECT_EQ(s.fails, 0);
}

TEST(StrngCore, ValFollowsAtoiAndSaturates) {
    struct {
        const char* in;
        int want;
    } cases[] = {{"118", 118},
                 {"  \t\n42x", 42},
                 {"-5", -5},
                 {"+7", 7},
                 {"3x", 3},
                 {"abc", 0},
                 {"", 0},
                 {"- 5", 0},
                 {"2147483647", INT_MAX},
                 {"-2147483648", INT_MIN},
                 {"2147483648", INT_MAX},
                 {"99999999999999999999999", INT_MAX},
                 {"-99999999999999999999999", INT_MIN}};
    // atoi leaves values outside int undefined, so the limits are a rule of val() itself:
    // 2147483648, one above INT_MAX, has to give INT_MAX and not wrap round.
    for (auto& c : cases) EXPECT_EQ(text(c.in).val(), c.want) << '"' << c.in << '"';
}

// --- assignment ---

TEST(StrngAssign, IntGivesExactDecimalInExactBlock) {
    struct {
        int in;
        const char* want;
    } cases[] = {{118, "118"},          {-5, "-5"},   {0, "0"},         {7, "7"},
                 {1000, "1000"},        {9, "9"},     {10, "10"},       {99999, "99999"},
                 {32767, "32767"},      {-1, "-1"},   {INT_MAX, "2147483647"},
                 {INT_MIN, "-2147483648"}};
    for (auto& c : cases) {
        strng s;
        s.fails = 1;
        s = c.in;
        EXPECT_EQ(str(s), c.want);
        EXPECT_EQ(s.fails, 0);
        // The block fits the digits, the sign and the terminator exactly: INT_MIN has 11
        // characters and asks for 12 bytes. Nothing that requests memory may come between the
        // assignment and this check.
        EXPECT_EQ(last_malloc_request(), std::strlen(c.want) + 1) << c.in;
    }
}

TEST(StrngAssign, TextCharacterAndObject) {
    strng s;
    s = "hello";
    EXPECT_EQ(str(s), "hello");
    // The cast makes the operand exactly an unsigned char, so the character form is chosen and not
    // the one that writes a number in decimal.
    s = static_cast<unsigned char>('x');
    EXPECT_EQ(str(s), "x");
    s = static_cast<unsigned char>(0);
    EXPECT_EQ(str(s), "");
    EXPECT_EQ(s.len(), 0);
    text t("other");
    // Both objects carry an error before the assignment. The target must end with 0, so the error
    // of the source is not copied along with its text.
    t.fails = 1;
    s.fails = 1;
    s = t;
    EXPECT_EQ(str(s), "other");
    EXPECT_EQ(s.fails, 0);
    // Different addresses show that the text was copied into a block of the target's own. With a
    // shared block, a change to one object would reach the other.
    EXPECT_NE(s.print(), t.print());  // its own block
}

// A character is given a block of two bytes of its own, unless the text is
// one character already, whose block has that room and is kept.
TEST(StrngAssign, CharacterIsGivenABlockOfTwo) {
    for (const char* from : {"", "ab", "abcdef", "y"}) {
        text s(from);
        s.fails = 1;
        text marker("marker!");  // the last request: 8 bytes
        s = static_cast<unsigned char>('x');
        EXPECT_EQ(str(s), "x");
        EXPECT_EQ(s.fails, 0);
        // The marker must be made after s and before the assignment. If the assignment requests
        // nothing, as for "y", the marker's 8 bytes remain the last request; otherwise the 2 bytes
        // of the new block are seen.
        EXPECT_EQ(last_malloc_request(), std::strlen(from) == 1 ? 8u : 2u) << '"' << from << '"';
    }
}

TEST(StrngAssign, NullTextSetsFailsAndKeepsText) {
    text s("abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.fails, 1);
    s = "x";  // a later assignment clears the error
    EXPECT_EQ(s.fails, 0);
}

// --- appending ---

TEST(StrngAppend, BuildsTheChangeListName) {
    strng h, h1;
    // The number becomes text in an object of its own and is then appended as an object.
    h1 = 119;
    h = "changes.";
    h += h1;
    EXPECT_EQ(str(h), "changes.119");
    EXPECT_EQ(h.fails, 0);
}

TEST(StrngAppend, EmptyOrZeroChangesNothingNullSetsFails) {
    text s("abc");
    // The error planted here must outlive the three empty appends, since they change nothing. Only
    // an append that really adds text, such as the 'd' below, clears it.
    s.fails = 1;
    s += "";
    s += static_cast<unsigned char>(0);
    s += strng();
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.fails, 1);
    s.fails = 0;
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(str(s), "abc");
    EXPECT_EQ(s.fails, 1);
    s += static_cast<unsigned char>('d');
    EXPECT_EQ(str(s), "abcd");
    EXPECT_EQ(s.fails, 0);
}

// Appending works on the object's own block, so 150 and 150 characters give 300, well past the 100
// at which the joins cut.
TEST(StrngAppend, HasNoLengthLimit) {
    text s(many('a', 150));
    s += many('b', 150).c_str();
    EXPECT_EQ(s.len(), 300);
    EXPECT_EQ(str(s), many('a', 150) + many('b', 150));
}

// --- joins into the result buffer ---

TEST(StrngJoin, ResultsAreCutToOneHundredCharacters) {
    struct {
        std::string left, right, want;
    } cases[] = {
        {"abc", "def", "abcdef"},
        {many('a', 98), "bcdef", many('a', 98) + "bc"},
        {many('a', 100), "x", many('a', 100)},
        {many('a', 150), "x", many('a', 100)},
        {"", many('z', 120), many('z', 100)},
    };
    // The cut applies to the joined text: 98 characters leave room for just "bc" of "bcdef", and a
    // left side of 150 is itself cut to 100.
    for (auto& c : cases) {
        text l(c.left), r(c.right);
        EXPECT_EQ(std::string(l + c.right.c_str()), c.want);
        EXPECT_EQ(std::string(l + r), c.want);
        // Both sides are addresses here: the join answers the shared buffer itself. That is why
        // the lines above copy each result into a std::string before the next join.
        EXPECT_EQ(l + r, strng_var_strng);
        EXPECT_EQ(str(l), c.left);  // operands unchanged
    }
}

TEST(StrngJoin, CharacterAndNullOperands) {
    text s("ab");
    EXPECT_STREQ(s + static_cast<unsigned char>('c'), "abc");
    EXPECT_STREQ(s + static_cast<unsigned char>(0), "ab");
    EXPECT_STREQ(s + static_cast<const char*>(nullptr), "ab");
    text full(many('a', 100));
    EXPECT_EQ(std::string(full + static_cast<unsigned char>('x')), many('a', 100));
    text over(many('a', 130));
    // A null operand adds nothing, but the left text still goes through the buffer and is cut to
    // 100.
    EXPECT_EQ(std::string(over + static_cast<const char*>(nullptr)), many('a', 100));
    // A null operand in a join leaves no error, whereas += with null sets fails to 1.
    EXPECT_EQ(s.fails, 0);
}

TEST(StrngJoin, NextJoinOverwritesTheBuffer) {
    text a("first"), b("second");
    char* r1 = a + "!";
    char* r2 = b + "?";
    // Both results are one address, so r1 now reads as the second join. A caller that needs the
    // first result must copy it before joining again.
    EXPECT_EQ(r1, r2);
    EXPECT_STREQ(r1, "second?");
}

TEST(StrngJoin, OperandInsideTheBufferIsReadBeforeItIsOverwritten) {
    text a("xy"), b("abc");
    // The inner join leaves "abcd" in the buffer and hands its address to the outer one. Writing
    // "xy" to the front first would destroy "ab" before it was read.
    EXPECT_STREQ(a + (b + "d"), "xyabcd");
    // The operand is "abcy" in the buffer; it shares the ending "y" with "xy", which leaves "x".
    EXPECT_STREQ(a - (b + "y"), "x");
}

// --- substrings ---

TEST(StrngCopy, InPlaceKeepsNamedCharactersOrEmptiesOnBadRange) {
    struct {
        const char* in;
        int anf, anz;
        const char* want;
        int fails;
    } cases[] = {
        {"012345678", 2, 6, "234567", 0}, {"01234567", 2, 6, "234567", 0},
        {"0123456", 2, 6, "", 1},         {"abc", 0, 0, "", 0},
        {"abc", -1, 1, "", 1},            {"abc", 1, -1, "", 1},
        {"abc", 0, 3, "abc", 0},          {"abc", 3, 0, "", 0},
        {"abc", INT_MAX, 1, "", 1},       {"abc", 1, INT_MAX, "", 1},
    };
    // A range may end exactly at the end of the text: start 2 and count 6 need 8 characters, so
    // "0123456" with its 7 fails. With INT_MAX as start or count, anf + anz would overflow an int,
    // so the range cannot be judged by that plain sum.
    for (auto& c : cases) {
        text s(c.in);
        // The planted 2 differs from both expected results, so it shows that copy() sets fails
        // anew for good and bad ranges alike.
        s.fails = 2;
        s.copy(c.anf, c.anz);
        EXPECT_EQ(str(s), c.want) << c.in << ' ' << c.anf << ' ' << c.anz;
        EXPECT_EQ(s.fails, c.fails) << c.in << ' ' << c.anf << ' ' << c.anz;
    }
}

TEST(StrngCopy, IntoAnotherObject) {
    text s("abcdef"), a("old");
    a.fails = 1;
    EXPECT_EQ(&s.copy(1, 3, a), &a);
    EXPECT_EQ(str(a), "bcd");
    EXPECT_EQ(a.fails, 0);
    EXPECT_EQ(str(s), "abcdef");

    a = "old";
    a.fails = 1;
    // The returned address is the only sign of a bad range in this form: the target is emptied
    // with its error cleared, and the source records nothing either.
    EXPECT_EQ(&s.copy(4, 5, a), &s);  // bad range answers this object
    EXPECT_EQ(str(a), "");
    EXPECT_EQ(a.fails, 0);
    EXPECT_EQ(str(s), "abcdef");
    EXPECT_EQ(s.fails, 0);
}

TEST(StrngRev, ReversesIntoTheBuffer) {
    EXPECT_STREQ(text("abc").rev(), "cba");
    EXPECT_STREQ(text("").rev(), "");
    // Longer texts give the reversal cut to its first 100 characters.
    text s(many('a', 20) + many('b', 100));
    // The reversal starts with the 100 b's and ends with the 20 a's, so the cut leaves only b's.
    // Cutting before reversing would give 80 b's and 20 a's.
    EXPECT_EQ(std::string(s.rev()), many('b', 100));
    EXPECT_EQ(s.len(), 120);
}

// --- tail removal ---

TEST(StrngTail, RemovesTheLongestCommonEnding) {
    struct {
        std::string in, operand, want;
    } cases[] = {
        {"abcdef", "xyzdef", "abc"}, {"def", "abcdef", ""},   {"abc", "abx", "abc"},
        {"abc", "abc", ""},          {"abc", "", "abc"},      {"", "abc", ""},
        {"aaa", "a", "aa"},          {many('a', 120) + "xy", "zzy", many('a', 120) + "x"},
    };
    // Characters are matched backwards from both ends until they differ or one side runs out.
    // "abcdef" and "xyzdef" share "def", and "aaa" loses just one character because the operand
    // "a" has no more.
    for (auto& c : cases) {
        text s(c.in), op(c.operand);
        // Only the buffer forms are cut. In the last case the in-place forms must keep all 121
        // characters.
        std::string cut = c.want.substr(0, STRNGMAX);
        EXPECT_EQ(std::string(s - op), cut) << c.in << " - " << c.operand;
        EXPECT_EQ(std::string(s - c.operand.c_str()), cut);
        EXPECT_EQ(str(s), c.in);  // the buffer forms leave the object alone
        s -= op;
        EXPECT_EQ(str(s), c.want);
        // The first -= has already shortened s, so the form taking a plain text pointer needs a
        // fresh object.
        text t(c.in);
        t -= c.operand.c_str();
        EXPECT_EQ(str(t), c.want);
    }
}

TEST(StrngTail, CharacterAndNullOperands) {
    text s("abc");
    EXPECT_STREQ(s - static_cast<unsigned char>('c'), "ab");
    EXPECT_STREQ(s - static_cast<unsigned char>('b'), "abc");
    EXPECT_STREQ(s - static_cast<unsigned char>(0), "abc");
    EXPECT_STREQ(s - static_cast<const char*>(nullptr), "abc");
    EXPECT_STREQ(text("") - static_cast<unsigned char>('a'), "");
    s -= static_cast<unsigned char>('b');
    EXPECT_EQ(str(s), "abc");
    s -= static_cast<unsigned char>('c');
    EXPECT_EQ(str(s), "ab");
    // In place, a null operand keeps the text but records 1, as it does for assignment and
    // appending.
    s -= static_cast<const char*>(nullptr);
    EXPECT_EQ(str(s), "ab");
    EXPECT_EQ(s.fails, 1);
    s.fails = 1;
    s -= "zz";  // nothing removed, nothing reallocated: the error stays
    EXPECT_EQ(s.fails, 1);
    s -= "b";
    EXPECT_EQ(str(s), "a");
    EXPECT_EQ(s.fails, 0);
}

// --- comparison and search ---

TEST(StrngCompare, EqualityForms) {
    text a("a"), empty("");
    EXPECT_EQ(a == "a", 1);
    EXPECT_EQ(a == "A", 0);
    // A null pointer equals no text, and the comparison must answer 0 without reading through it.
    EXPECT_EQ(a == static_cast<const char*>(nullptr), 0);
    EXPECT_EQ(empty == "", 1);
    EXPECT_EQ(empty == text(""), 1);
    EXPECT_EQ(a == text("a"), 1);
    EXPECT_EQ(a == text("ab"), 0);
    EXPECT_EQ(a == static_cast<unsigned char>('a'), 1);
    EXPECT_EQ(a == static_cast<unsigned char>(0), 0);
    EXPECT_EQ(empty == static_cast<unsigned char>('a'), 0);
    // A character equals only a text of exactly that one character, so a matching first character
    // is not enough.
    EXPECT_EQ(text("ab") == static_cast<unsigned char>('a'), 0);
}

TEST(StrngCompare, ThreeWayForms) {
    text abc("abc");
    // Here != is a three-way comparison like strcmp: negative, zero or positive for less, equal or
    // greater. Used as a condition it still holds when the texts differ.
    EXPECT_LT(abc != "abd", 0);
    EXPECT_GT(abc != "abb", 0);
    EXPECT_EQ(abc != "abc", 0);
    EXPECT_LT(abc != text("abd"), 0);
    EXPECT_GT(abc != text("ab"), 0);
    EXPECT_EQ(abc != static_cast<const char*>(nullptr), 1);
    struct {
        const char* in;
        unsigned char c;
        int want;
    } cases[] = {{"b", 'a', 1}, {"b", 'c', -1}, {"b", 'b', 0},  {"bb", 'b', 1},
                 {"", 'a', -1}, {"b", 0, 1},    {"\xff", 'a', 1}};
    // Characters count as unsigned, so "\xff" is above 'a'; as a signed char it would be below.
    // With equal first characters the longer text is greater, as "bb" is against 'b'.
    for (auto& c : cases) EXPECT_EQ(text(c.in) != c.c, c.want) << c.in << ' ' << int(c.c);
}

TEST(StrngSearch, PositionsAndTheirQuestions) {
    struct {
        const char* pattern;
        const char* in;
        int pos, in_, prefix, suffix;
    } cases[] = {
        {"cd", "abcdef", 2, 1, 0, 0}, {"xy", "abcdef", -1, 0, 0, 0}, {"", "abc", 0, 1, 1, 0},
        {"", "", 0, 1, 1, 1},         {"ab", "abc", 0, 1, 1, 0},     {"bc", "abc", 1, 1, 0, 1},
        {"ef", "abcdef", 4, 1, 0, 1}, {"ab", "abab", 0, 1, 1, 0},    {"abcd", "abc", -1, 0, 0, 0},
    };
    // The object is the pattern and the argument the text searched. The suffix column fits the
    // first position found: "ab" is first in "abab" at 0, and 0 + 2 is not the length 4, so the
    // answer is 0 although the text also ends in "ab".
    for (auto& c : cases) {
        text p(c.pattern), t(c.in);
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.in);
        EXPECT_EQ(p.getpos(c.in), c.pos);
        EXPECT_EQ(p.getpos(t), c.pos);
        EXPECT_EQ(p.in(c.in), c.in_);
        EXPECT_EQ(p.in(t), c.in_);
        EXPECT_EQ(p.prefix(c.in), c.prefix);
        EXPECT_EQ(p.prefix(t), c.prefix);
        EXPECT_EQ(p.suffix(c.in), c.suffix);
        EXPECT_EQ(p.suffix(t), c.suffix);
    }
    // A typed null pointer selects the text form. It has no position, so getpos() gives -1 and the
    // three questions answer 0.
    const char* null = nullptr;
    text p("a");
    EXPECT_EQ(p.getpos(null), -1);
    EXPECT_EQ(p.in(null), 0);
    EXPECT_EQ(p.prefix(null), 0);
    EXPECT_EQ(p.suffix(null), 0);
}

// --- aliasing: the operand is the object or points into its text ---

// The object itself, through a reference the compiler does not see
// through, as a caller holding two references to one object would pass it.
strng& itself(strng& s) { return s; }

TEST(StrngAlias, OwnTextAsOperand) {
    text s("abc");
    // Assigning an object to itself must not release or overwrite the block before its text has
    // been read.
    s = itself(s);
    EXPECT_EQ(str(s), "abc");
    s += itself(s);
    EXPECT_EQ(str(s), "abcabc");
    s -= itself(s);
    EXPECT_EQ(str(s), "");

    text t("hello");
    // The operand lies inside the block being replaced, so it must be read before that block goes.
    // The steps give "ello", then "ello" with "lo" appended, and then "lo" taken off "ellolo".
    t = t.print() + 1;
    EXPECT_EQ(str(t), "ello");
    t += t.print() + 2;
    EXPECT_EQ(str(t), "ellolo");
    t -= t.print() + 4;
    EXPECT_EQ(str(t), "ello");

    text u("abcd");
    // The target is the source here, so the range has to be taken out before the target is emptied
    // or resized.
    EXPECT_EQ(&u.copy(1, 2, u), &u);
    EXPECT_EQ(str(u), "bc");
    EXPECT_EQ(u.fails, 0);
}

// --- streams ---

TEST(StrngStream, ReadsWordsAndWritesText) {
    std::istringstream in("  118  \n\tabc");
    strng a, b, c;
    in >> a >> b >> c;
    EXPECT_EQ(str(a), "118");
    EXPECT_EQ(str(b), "abc");
    EXPECT_EQ(str(c), "");  // end of input gives an empty word
    std::ostringstream out;
    out << a << '|' << b;
    EXPECT_EQ(out.str(), "118|abc");
}

TEST(StrngStream, LongWordKeepsFirst99AndDropsTheRest) {
    std::string word = many('7', 50) + many('x', 100);
    for (std::string tail : {std::string(" next"), std::string()}) {
        std::istringstream in(word + tail);
        strng a, b;
        in >> a;
        // Of the 150 characters the 50 sevens and 49 x's are kept. The other 51 must be consumed
        // too, or the next read would return them instead of "next".
        EXPECT_EQ(str(a), word.substr(0, 99));
        // A long word that runs to the end of input leaves the stream at its
        // end, as a short one does: a loop reading words stops there.
        EXPECT_EQ(in.eof(), tail.empty());
        in >> b;
        EXPECT_EQ(str(b), tail.empty() ? "" : "next");
    }
    // A word of exactly 99 characters is the longest kept whole, and dropping the excess must not
    // eat into the word after it.
    std::istringstream exact(many('a', 99) + " b");
    strng a, b;
    exact >> a >> b;
    EXPECT_EQ(str(a), many('a', 99));
    EXPECT_EQ(str(b), "b");
}

// --- refused memory ---

TEST(StrngMemory, RefusedConstructionRecordsTwoAndReadsAsEmpty) {
    // The object is built in raw storage so that its construction can fall inside the refusal's
    // block while the object itself lives on after it. Its destructor must then be called by hand.
    alignas(strng) unsigned char raw[sizeof(strng)];
    strng* s;
    {
        heap_refusal refuse;
        s = new (raw) strng;
    }
    // Without a block, ch is null, and the reading operations must treat that as an empty text
    // instead of following the pointer.
    EXPECT_EQ(s->ch, nullptr);
    EXPECT_EQ(s->fails, 2);
    EXPECT_EQ(s->len(), 0);
    EXPECT_STREQ(s->print(), "");
    EXPECT_EQ(s->val(), 0);
    EXPECT_EQ((*s)[0], 0);
    EXPECT_EQ(*s == "", 1);
    // The empty text is found at position 0 of every text, and an object without a block counts as
    // empty.
    EXPECT_EQ(s->getpos("abc"), 0);
    EXPECT_STREQ(*s + "x", "x");
    EXPECT_STREQ(s->rev(), "");
    EXPECT_EQ(s->set(0, 'a'), 1);
    *s += "abc";  // a changing operation gives it a block
    EXPECT_EQ(str(*s), "abc");
    EXPECT_EQ(s->fails, 0);
    s->~strng();

    // Each round builds an object without a block and lets a different operation supply one:
    // fail(), an empty copy(), then recopy() with a negative length.
    for (int k = 0; k < 3; ++k) {
        {
            heap_refusal refuse;
            s = new (raw) strng;
        }
        if (k == 0) {
            EXPECT_EQ(s->fail(), 2);  // fail() resets: it gets a block
        } else if (k == 1) {
            s->copy(0, 0);
        } else {
            s->recopy(-1);
        }
        EXPECT_NE(s->ch, nullptr);
        EXPECT_STREQ(s->print(), "");
        s->~strng();
    }
}

TEST(StrngMemory, RefusedScratchBlockOfCopyIsRecorded) {
    text s("abcdef");
    {
        heap_refusal refuse;
        s.copy(1, 2);
    }
    // Copying in place takes a scratch block first. If that is refused, the text stays whole and 2
    // is recorded; the program goes on, unlike with a refused reallocation.
    EXPECT_EQ(s.fails, 2);
    EXPECT_EQ(str(s), "abcdef");
}

// The report goes to standard output. The child sends standard output to
// the death test's captured stream and its own standard error nowhere, so
// that only the bytes written to standard output are checked.
void refused_reallocation(void (*op)(strng&)) {
    text s("abc");
    // Text still buffered would otherwise be written after the descriptors change and land in the
    // captured stream.
    std::fflush(stdout);  // what the test runner printed stays out of it
    int nowhere = open("/dev/null", O_WRONLY);
    // The order matters: standard output must take over the captured stream before standard error
    // is pointed at /dev/null. The other way round, both would lead nowhere.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    dup2(nowhere, STDERR_FILENO);
    // Refusal starts only after the object has its text, so the request refused is one made by the
    // operation under test.
    heap_refusal refuse;
    op(s);
}

TEST(StrngMemoryDeathTest, RefusedReallocationReportsAndExitsWithOne) {
    // In this style the child starts the test program anew and runs just this test, rather than
    // carrying on from a fork of the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Shortening is covered as well as growing: recopy(1) and -= also ask for a block, so a
    // refusal ends the program there too.
    void (*ops[])(strng&) = {
        [](strng& s) { s = "longer text"; },
        [](strng& s) { s += "d"; },
        [](strng& s) { s.resize(4); },
        [](strng& s) { s.recopy(1); },
        [](strng& s) { s = 12345; },
        [](strng& s) { s -= "c"; },
    };
    // Each operation ends its process, so each gets a child of its own. The pattern is anchored at
    // both ends, so any further output fails the check.
    for (auto op : ops)
        EXPECT_EXIT(refused_reallocation(op), testing::ExitedWithCode(1),
                    "^ERROR in allocating MEMORY!\n\n$");
}

}  // namespace
