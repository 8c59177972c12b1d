#include "strng.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <locale>

char strng_var_strng[STRNGMAX + 1];

namespace {

// What print() gives for an object without a block (refused at construction).
char empty_text[1];

// A block for n characters and the NUL, or the fatal memory report.
char* new_block(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) exitt(1);
    char* b = static_cast<char*>(std::malloc(n + 1));
    if (!b) exitt(1);
    return b;
}

// Copies the first n characters of p into a new block.
char* copy_block(const char* p, std::size_t n) {
    char* b = new_block(n);
    std::memcpy(b, p, n);
    b[n] = '\0';
    return b;
}

// Decimal text of v with a leading minus for negative values; returns its
// length. out needs room for 11 characters and the NUL.
int itoa10(int v, char* out) {
    unsigned m = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
    char rev[10];
    int n = 0;
    do {
        rev[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    int k = 0;
    if (v < 0) out[k++] = '-';
    while (n > 0) out[k++] = rev[--n];
    out[k] = '\0';
    return k;
}

// Length of the longest common ending of two texts.
std::size_t common_tail(const char* t, std::size_t l, const char* a, std::size_t m) {
    std::size_t n = 0;
    while (n < l && n < m && t[l - 1 - n] == a[m - 1 - n]) ++n;
    return n;
}

// Puts left followed by right into the result buffer, cut to STRNGMAX
// characters. Built aside first, since right may point into the buffer.
char* deliver(const char* left, std::size_t ln, const char* right, std::size_t rn) {
    char r[STRNGMAX + 1];
    std::size_t k = std::min<std::size_t>(ln, STRNGMAX);
    std::memcpy(r, left, k);
    std::size_t j = std::min<std::size_t>(rn, STRNGMAX - k);
    std::memcpy(r + k, right, j);
    r[k + j] = '\0';
    std::memcpy(strng_var_strng, r, k + j + 1);
    return strng_var_strng;
}

}  // namespace

strng::strng() : ch(static_cast<char*>(std::malloc(1))), fails(0) {
    if (ch)
        ch[0] = '\0';
    else
        fails = 2;
}

strng::~strng() { std::free(ch); }

// Replaces the block by b, which already holds the new text. Every changing
// operation builds its new text before it frees the old one, so an operand
// that is the object itself or points into its text stays readable.
void strng::adopt(char* block) {
    std::free(ch);
    ch = block;
    fails = 0;
}

// Makes the text the n characters at p. A text of the same length keeps the
// block, since its size would not change; p may then only point at the
// text's own start, which memmove allows.
void strng::replace(const char* p, std::size_t n) {
    if (ch && measure(ch) == n) {
        if (n < 16)
            copy_short(ch, p, n);
        else
            std::memmove(ch, p, n);
        fails = 0;
    } else {
        adopt(copy_block(p, n));
    }
}

int strng::resize(int i) {
    std::free(ch);
    ch = nullptr;
    fails = 0;
    std::size_t n = static_cast<std::size_t>(std::max(i, 0));
    ch = static_cast<char*>(std::malloc(n + 1));
    if (!ch) {
        fails = 2;
        exitt(1);
    }
    ch[0] = '\0';
    return 0;
}

int strng::recopy(int i) {
    int m = std::min(len(), std::max(i, 0));
    char* b = new_block(static_cast<std::size_t>(std::max(i, 0)));
    std::memcpy(b, txt(), static_cast<std::size_t>(m));
    b[m] = '\0';
    adopt(b);
    return 0;
}

strng& strng::reset() {
    resize(0);
    return *this;
}

int strng::fail() {
    int f = fails;
    if (f) reset();
    return f;
}

// --- assignment and appending ---

strng& strng::operator=(const strng& a) {
    const char* t = a.txt();
    replace(t, std::strlen(t));
    return *this;
}



// A block for a character and the NUL, in place of the one there was, for
// a text that is not a single character; its text is set by the caller.
char* strng::char_block() {
    char* b = new_block(1);
    std::free(ch);
    return b;
}

strng& strng::operator=(int i) {
    char d[12];
    int n = itoa10(i, d);
    replace(d, static_cast<std::size_t>(n));
    return *this;
}

// Appends m characters of p; p may point into this object's own text.
void strng::append(const char* p, std::size_t m) {
    std::size_t l = static_cast<std::size_t>(len());
    if (m > static_cast<std::size_t>(INT_MAX) - l) exitt(1);
    char* b = new_block(l + m);
    std::memcpy(b, txt(), l);
    std::memcpy(b + l, p, m);
    b[l + m] = '\0';
    adopt(b);
}

strng& strng::operator+=(const strng& a) {
    const char* t = a.txt();
    if (*t) append(t, std::strlen(t));
    return *this;
}

strng& strng::operator+=(const char* a) {
    if (!a)
        fails = 1;
    else if (*a)
        append(a, std::strlen(a));
    return *this;
}

strng& strng::operator+=(unsigned char a) {
    char c = static_cast<char>(a);
    if (a) append(&c, 1);
    return *this;
}

char* strng::operator+(const char* a) const {
    const char* t = txt();
    if (!a) a = "";
    return deliver(t, std::strlen(t), a, std::strlen(a));
}

char* strng::operator+(unsigned char a) const {
    const char* t = txt();
    char c = static_cast<char>(a);
    return deliver(t, std::strlen(t), &c, a ? 1 : 0);
}

char* strng::operator+(const strng& a) const { return *this + a.txt(); }

// --- tail removal ---

void strng::cut_tail(const char* a) {
    const char* t = txt();
    std::size_t l = std::strlen(t);
    std::size_t n = common_tail(t, l, a, std::strlen(a));
    if (n) recopy(static_cast<int>(l - n));
}

strng& strng::operator-=(const strng& a) {
    cut_tail(a.txt());
    return *this;
}

strng& strng::operator-=(const char* a) {
    if (!a)
        fails = 1;
    else
        cut_tail(a);
    return *this;
}

strng& strng::operator-=(unsigned char a) {
    char c[2] = {static_cast<char>(a), '\0'};
    cut_tail(c);
    return *this;
}

char* strng::operator-(const char* a) const {
    const char* t = txt();
    std::size_t l = std::strlen(t);
    std::size_t n = a ? common_tail(t, l, a, std::strlen(a)) : 0;
    return deliver(t, l - n, "", 0);
}

char* strng::operator-(unsigned char a) const {
    char c[2] = {static_cast<char>(a), '\0'};
    return *this - c;
}

char* strng::operator-(const strng& a) const { return *this - a.txt(); }

// --- comparison ---

int strng::operator==(const strng& a) const { return *this == a.txt(); }

int strng::operator==(unsigned char a) const {
    const char* t = txt();
    return a && t[0] && !t[1] && static_cast<unsigned char>(t[0]) == a;
}

int strng::operator!=(const strng& a) const { return std::strcmp(txt(), a.txt()); }

int strng::operator!=(const char* a) const {
    if (!a) return 1;
    return std::strcmp(txt(), a);
}

int strng::operator!=(unsigned char a) const {
    if (!a) return 1;
    const char* t = txt();
    unsigned char c = static_cast<unsigned char>(t[0]);
    if (c < a) return -1;
    if (c > a) return 1;
    return t[1] ? 1 : 0;
}

// --- characters ---

int strng::set(int i, unsigned char x) {
    if (i < 0 || i >= len()) return 1;
    ch[i] = static_cast<char>(x);
    return 0;
}

// --- substrings ---

namespace {
bool in_range(int anf, int anz, int l) {
    return anz >= 0 && anf >= 0 && static_cast<long long>(anf) + anz <= l;
}
}  // namespace

strng& strng::copy(int anf, int anz) {
    if (!in_range(anf, anz, len())) {
        resize(0);
        fails = 1;
        return *this;
    }
    // The scratch block becomes the new text; refusing it is only recorded.
    char* b = static_cast<char*>(std::malloc(static_cast<std::size_t>(anz) + 1));
    if (!b) {
        fails = 2;
        return *this;
    }
    std::memcpy(b, txt() + anf, static_cast<std::size_t>(anz));
    b[anz] = '\0';
    adopt(b);
    return *this;
}

char* strng::rev() const {
    const char* t = txt();
    std::size_t l = std::strlen(t);
    char r[STRNGMAX + 1];
    std::size_t k = std::min<std::size_t>(l, STRNGMAX);
    for (std::size_t j = 0; j < k; ++j) r[j] = t[l - 1 - j];
    return deliver(r, k, "", 0);
}

// --- search: this text is the pattern, the operand the text searched ---

int strng::getpos(const char* a) const {
    if (!a) return -1;
    const char* p = std::strstr(a, txt());
    return p ? static_cast<int>(p - a) : -1;
}

int strng::getpos(const strng& a) const { return getpos(a.txt()); }
int strng::in(const char* a) const { return getpos(a) != -1; }
int strng::in(const strng& a) const { return in(a.txt()); }
int strng::prefix(const char* a) const { return getpos(a) == 0; }
int strng::prefix(const strng& a) const { return prefix(a.txt()); }

int strng::suffix(const char* a) const {
    if (!a) return 0;
    long long d = static_cast<long long>(std::strlen(a)) - len();
    return d >= 0 && getpos(a) == d;
}

int strng::suffix(const strng& a) const { return suffix(a.txt()); }

// --- accessors ---


int strng::val_of_text() const {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(txt());
    while (*p == ' ' || static_cast<unsigned>(*p - '\t') < 5) ++p;
    bool neg = *p == '-';
    if (neg || *p == '+') ++p;
    // Accumulate the magnitude, stopping once it is past every int.
    constexpr long long past = static_cast<long long>(INT_MAX) + 1;
    long long m = 0;
    for (unsigned d; (d = static_cast<unsigned>(*p - '0')) < 10; ++p)
        if (m <= past) m = m * 10 + d;
    if (neg) return m >= past ? INT_MIN : static_cast<int>(-m);
    return m > INT_MAX ? INT_MAX : static_cast<int>(m);
}


char* strng::print() const { return ch ? ch : empty_text; }

// --- streams ---

std::ostream& operator<<(std::ostream& s, const strng& a) { return s << a.print(); }

std::istream& operator>>(std::istream& s, strng& a) {
    char w[STRNGMAX];
    w[0] = '\0';
    s >> std::setw(STRNGMAX) >> w;
    // A word that filled the buffer may go on: the rest of it is dropped, so
    // that a long word never reads as two.
    if (std::strlen(w) == STRNGMAX - 1) {
        const std::locale loc = s.getloc();
        const auto& ct = std::use_facet<std::ctype<char>>(loc);
        std::streambuf* sb = s.rdbuf();
        int c = sb->sgetc();
        while (c != EOF && !ct.is(std::ctype_base::space, static_cast<char>(c))) c = sb->snextc();
        if (c == EOF) s.setstate(std::ios::eofbit);
    }
    a = w;
    return s;
}

namespace {
void (*exitt_report)() = nullptr;
}

void set_exitt_report(void (*report)()) { exitt_report = report; }

void exitt(int i) {
    if (exitt_report)
        exitt_report();
    else
        std::cout << "ERROR in allocating MEMORY!\n" << std::endl;
    std::exit(i);
}
