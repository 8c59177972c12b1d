// strng: a small heap-backed text class with an error state and a shared
// result buffer.
//
// Each object owns one heap block holding a NUL-terminated text, sized to the
// text exactly (no spare capacity). Operations record problems in `fails`
// instead of failing loudly:
//   0  no error
//   1  bad argument (null text pointer, or a range outside the text given to
//      the in-place copy)
//   2  heap memory was refused (construction, or copy's scratch block)
// Every operation that reallocates clears `fails` first. A refused
// reallocation is fatal: it reports "ERROR in allocating MEMORY!" on standard
// output and ends the process with status 1 (see exitt).
//
// Joins (operator+), tail removal into the buffer (operator-) and rev() do
// not change the object: they deliver their result in strng_var_strng, which
// holds at most STRNGMAX characters and is overwritten by the next such call.
// A result longer than that is cut to its first STRNGMAX characters.
//
// Every operation is safe when its operand is the object itself or points
// into the object's own text: it behaves as if the operand were a separate
// object with an equal text.
//
// The members are public: this is a plain value class, not an encapsulated one.
#ifndef ZELVIK_STRNG_H
#define ZELVIK_STRNG_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>

// For the change-list reader's calls made for every record: inlined even
// where the compiler would leave a call. g++ inlines them by itself; clang,
// which also builds the WebAssembly core, leaves some a call, at a sixth of
// that core's time on a long list.
#if defined(__clang__)
#define ZELVIK_RECORD_INLINE [[gnu::always_inline]] inline
#else
#define ZELVIK_RECORD_INLINE inline
#endif

constexpr int STRNGMAX = 100;
extern char strng_var_strng[STRNGMAX + 1];

class strng {
  public:
    char* ch;   // the text; null only when construction was refused its block
    int fails;  // error state, see above

    int recopy(int i);
    int resize(int i);
    strng& reset();
    int fail();

    strng& operator=(const strng& a);
    strng& operator=(const char* a);
    strng& operator=(unsigned char a);
    strng& operator=(int i);

    strng& operator+=(const char* a);
    strng& operator+=(unsigned char a);
    strng& operator+=(const strng& a);

    char* operator+(const char* a) const;
    char* operator+(unsigned char a) const;
    char* operator+(const strng& a) const;

    strng& operator-=(const char* a);
    strng& operator-=(unsigned char a);
    strng& operator-=(const strng& a);

    char* operator-(const char* a) const;
    char* operator-(unsigned char a) const;
    char* operator-(const strng& a) const;

    int operator==(const strng& a) const;
    int operator==(const char* a) const;
    int operator==(unsigned char a) const;

    // Three-way comparison: 0 equal, negative when this text sorts first.
    int operator!=(const strng& a) const;
    int operator!=(const char* a) const;
    int operator!=(unsigned char a) const;

    unsigned char operator[](int i) const;
    int set(int i, unsigned char x);

    strng& copy(int anf, int anz);
    strng& copy(int anf, int anz, strng& a);

    char* rev() const;

    int getpos(const strng& a) const;
    int getpos(const char* a) const;
    int in(const strng& a) const;
    int in(const char* a) const;
    int prefix(const strng& a) const;
    int prefix(const char* a) const;
    int suffix(const strng& a) const;
    int suffix(const char* a) const;

    int val() const;
    int len() const;
    char* print() const;

    strng();
    ~strng();

    // A copy would share the block and free it twice; assignment is the
    // way to copy a text into another object.
    strng(const strng&) = delete;
    strng(strng&&) = delete;

  private:
    // The text; an object refused its block reads as the empty text.
    const char* txt() const { return ch ? ch : ""; }
    // The length of a text: the short texts the change-list reader handles
    // are measured inline, longer ones by the library.
    static std::size_t measure(const char* t) {
        for (std::size_t k = 0; k < 16; ++k)
            if (!t[k]) return k;
        return std::strlen(t);
    }
    // Copies n < 16 characters from s to d, which are the same text or lie
    // apart: a few loads of fixed size, all before the stores, in place of a
    // library call.
    static void copy_short(char* d, const char* s, std::size_t n) {
        if (n >= 8) {
            std::uint64_t x, y;
            std::memcpy(&x, s, 8);
            std::memcpy(&y, s + n - 8, 8);
            std::memcpy(d, &x, 8);
            std::memcpy(d + n - 8, &y, 8);
        } else if (n >= 4) {
            std::uint32_t x, y;
            std::memcpy(&x, s, 4);
            std::memcpy(&y, s + n - 4, 4);
            std::memcpy(d, &x, 4);
            std::memcpy(d + n - 4, &y, 4);
        } else if (n >= 2) {
            std::uint16_t x, y;
            std::memcpy(&x, s, 2);
            std::memcpy(&y, s + n - 2, 2);
            std::memcpy(d, &x, 2);
            std::memcpy(d + n - 2, &y, 2);
        } else if (n == 1) {
            d[0] = s[0];
        }
    }
    // Whether the second of a text's first two bytes, which it must have,
    // is a character: read with the first, as a one-character assignment
    // stores them.
    static bool second_is_character(const char* t) {
        std::uint16_t p;
        std::memcpy(&p, t, sizeof p);
        return std::endian::native == std::endian::little ? p > 0xFF : (p & 0xFF) != 0;
    }
    // The long ways of the inlined operations, seldom taken when the
    // reader takes words apart: kept out of the way of the short ones.
    [[gnu::cold]] int val_of_text() const;
    [[gnu::cold, gnu::returns_nonnull]] char* char_block();
    void adopt(char* block);
    void replace(const char* p, std::size_t n);
    void append(const char* p, std::size_t m);
    void cut_tail(const char* a);
};

// The operations that the change-list reader calls for every character,
// defined here so that they can be inlined.

inline strng& strng::operator=(unsigned char a) {
    // Into a one-character text the block is kept: it has the room that a
    // character (or, for character 0, the empty text) is given. The text is
    // then stored as one two-byte value, the character and the NUL, which
    // the compiler knows to leave the object's fields alone.
    //
    // A text of one character is told by its first character, and then by
    // its two bytes read as one value (there are two once the first is no
    // NUL), as they were stored: the machine hands a read of bytes just
    // stored on at once only when it starts where the store started. The
    // error state is cleared before the text is stored, so that the text
    // is the last thing stored and the next look at it (get, or the next
    // assignment) finds it as it was left.
    char* t = ch;
    if (!t || !t[0] || second_is_character(t)) {
        t = char_block();
        ch = t;
    }
    fails = 0;
    std::uint16_t v = std::endian::native == std::endian::little ? a : static_cast<std::uint16_t>(a << 8);
    *reinterpret_cast<std::uint16_t*>(t) = v;
    return *this;
}

inline int strng::operator==(const char* a) const {
    if (!a) return 0;
    const char* t = txt();
    // A one-character operand, as in the hex letters the reader compares
    // with, is settled by two characters (and folds away for a literal).
    if (a[0] && !a[1]) return t[0] == a[0] && !t[1];
    while (*t && *t == *a) ++t, ++a;
    return *t == *a;
}

inline unsigned char strng::operator[](int i) const {
    if (i < 0) return 0;
    // A NUL before index i means that i lies past the end; looked for in the
    // first i characters only, rather than measuring the whole text.
    const char* t = txt();
    if (i < 16) {
        for (int k = 0; k < i; ++k)
            if (!t[k]) return 0;
    } else if (std::memchr(t, 0, static_cast<std::size_t>(i))) {
        return 0;
    }
    return static_cast<unsigned char>(t[i]);
}

inline int strng::len() const { return static_cast<int>(measure(txt())); }

inline int strng::val() const {
    // A text of at most one character, as every hex digit the reader looks
    // at, directly: a digit is its value, anything else (white space or a
    // sign alone included) 0.
    const char* t = txt();
    unsigned d = static_cast<unsigned char>(t[0]) - static_cast<unsigned>('0');
    if (!t[0] || !t[1]) return d < 10 ? static_cast<int>(d) : 0;
    return val_of_text();
}

ZELVIK_RECORD_INLINE strng& strng::operator=(const char* a) {
    if (!a) {
        fails = 1;
        return *this;
    }
    std::size_t n = measure(a);
    // Same length: the block is kept. a is then this text itself or lies
    // apart from it (a text inside this one is shorter).
    if (ch && n < 16 && measure(ch) == n) {
        copy_short(ch, a, n);
        fails = 0;
    } else {
        replace(a, n);
    }
    return *this;
}

ZELVIK_RECORD_INLINE strng& strng::copy(int anf, int anz, strng& a) {
    std::size_t l = measure(txt());
    if (anz < 0 || anf < 0 || static_cast<std::size_t>(anf) + static_cast<std::size_t>(anz) > l) {
        a.resize(0);
        return *this;
    }
    const char* p = txt() + anf;
    std::size_t n = static_cast<std::size_t>(anz);
    // Into a text of the same length: the block is kept. a is this object
    // only with anf 0 then, so the texts are the same or lie apart.
    if (a.ch && n < 16 && measure(a.ch) == n) {
        copy_short(a.ch, p, n);
        a.fails = 0;
    } else {
        a.replace(p, n);
    }
    return a;
}

std::ostream& operator<<(std::ostream& s, const strng& a);
std::istream& operator>>(std::istream& s, strng& a);

// Writes the memory report to standard output and ends the process with
// status i.
[[noreturn]] void exitt(int i);

// Has exitt call report instead of writing its own, for a program whose
// standard output carries its results; null gives the report above back.
// exitt still ends the process with its status when report returns. A
// setting of the whole process, and the only one the library keeps: a
// refusal inside an operator of the class has no caller to return a
// failure to, so the class ends the process itself, as described.
void set_exitt_report(void (*report)());

#endif
