// Fuzz target for strng: a sequence of operations decoded from the input,
// applied to three objects and to a model of each built on std::string.
// After every operation the texts, lengths and error states must agree,
// and every result delivered in the shared buffer must equal the model's
// result cut to STRNGMAX characters. Operands include the object itself,
// pointers into its own text and texts of over 100 characters.
#include "strng.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(int op, const char* what) {
    std::fprintf(stderr, "strng_fuzz: operation %d: %s\n", op, what);
    std::abort();
}

// The kinds of operation, and which of them the inputs so far have run.
constexpr unsigned kinds = 30;
bool kind_seen[kinds];

struct model {
    std::string t;
    int fails = 0;
    // A new text, cleared error: made in the room the text has, as an
    // operation's result mostly fits there.
    void set(std::string_view x, std::string_view y = {}) {
        t.assign(x);
        t.append(y);
        fails = 0;
    }
};

// Reads the input as a stream of small values; zeros past its end.
class cursor {
  public:
    cursor(const std::uint8_t* d, std::size_t n) : d(d), n(n) {}
    bool more() const { return i < n; }
    unsigned u8() { return i < n ? d[i++] : 0; }
    int i32() {
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | u8();
        return static_cast<int>(v);
    }
    // A small index, often just outside a text of length l.
    int index(std::size_t l) { return static_cast<int>(u8() % (l + 4)) - 2; }
    // A text without NUL: a byte for its length (up to 255), then its bytes;
    // a length byte with the top bit set repeats one character instead.
    std::string text() {
        unsigned l = u8();
        if (l & 0x80) return std::string((l & 0x7f) * 2, static_cast<char>(u8() | 1));
        std::string s;
        for (unsigned k = 0; k < l && more(); ++k) s += static_cast<char>(u8() ? d[i - 1] : 'x');
        return s;
    }

    // One of two given texts, a tail of the first, or a fresh text, so that
    // equal texts and occurrences are common.
    std::string random_from(const std::string& x, const std::string& y) {
        switch (u8() % 4) {
            case 0: return x;
            case 1: return y;
            case 2: return x.substr(u8() % (x.size() + 1));
            default: return text();
        }
    }

  private:
    const std::uint8_t* d;
    std::size_t n, i = 0;
};

std::size_t common_tail(std::string_view a, std::string_view b) {
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[a.size() - 1 - n] == b[b.size() - 1 - n]) ++n;
    return n;
}

int sign(int v) { return (v > 0) - (v < 0); }

int atoi_model(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool neg = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min(v * 10 + (s[i] - '0'), 1LL << 40);
    v = neg ? -v : v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

struct run {
    strng s[3];
    model m[3];
    int op = 0;

    void expect(bool ok, const char* what) const {
        if (!ok) fault(op, what);
    }
    // r must be x followed by y, cut to STRNGMAX characters, in the buffer.
    void buffer_is(const char* r, std::string_view x, std::string_view y = {}) const {
        expect(r == strng_var_strng, "result outside the buffer");
        std::string_view got(r);
        constexpr std::size_t max = STRNGMAX;
        std::size_t n = std::min(x.size(), max);
        bool same = got.size() == std::min(x.size() + y.size(), max) && got.substr(0, n) == x.substr(0, n) &&
                    got.substr(n) == y.substr(0, got.size() - n);
        expect(same, "buffer result");
    }
    void check() const {
        for (int k = 0; k < 3; ++k) {
            expect(m[k].t == s[k].print(), "text");
            expect(s[k].len() == static_cast<int>(m[k].t.size()), "len");
            expect(s[k].fails == m[k].fails, "fails");
        }
    }

    void step(cursor& in) {
        unsigned code = in.u8() % kinds;
        strng& a = s[in.u8() % 3];
        model& ma = m[&a - s];
        unsigned bi = in.u8() % 3;
        strng& b = s[bi];
        model& mb = m[bi];
        // The texts before the operation, in room kept from one to the next.
        static std::string ta, tb;
        ta = ma.t;
        tb = mb.t;
        // Appending an object to itself doubles it: keep the texts small.
        if ((code == 6 || code == 26) && ta.size() + tb.size() > 5000) code = 29;
        kind_seen[code] = true;
        switch (code) {
            case 0: {
                std::string t = in.text();
                a = t.c_str();
                ma.set(t);
                break;
            }
            case 1:
                a = static_cast<const char*>(nullptr);
                ma.fails = 1;
                break;
            case 2:
                a = b;
                ma.set(tb);
                break;
            case 3: {
                int v = in.i32();
                a = v;
                ma.set(std::to_string(v));
                break;
            }
            case 4: {
                unsigned char c = static_cast<unsigned char>(in.u8());
                a = c;
                ma.set(std::string_view(reinterpret_cast<const char*>(&c), c ? 1 : 0));
                break;
            }
            case 5: {
                std::string t = in.text();
                a += t.c_str();
                if (!t.empty()) ma.set(ta, t);
                break;
            }
            case 6:
                a += b;
                if (!tb.empty()) ma.set(ta, tb);
                break;
            case 7: {
                unsigned char c = static_cast<unsigned char>(in.u8());
                a += c;
                if (c) ma.set(ta, std::string_view(reinterpret_cast<const char*>(&c), 1));
                break;
            }
            case 8:
                a += static_cast<const char*>(nullptr);
                ma.fails = 1;
                break;
            case 9: {
                std::string t = in.text();
                buffer_is(a + t.c_str(), ta, t);
                buffer_is(a + b, ta, tb);
                unsigned char c = static_cast<unsigned char>(in.u8());
                buffer_is(a + c, ta, std::string_view(reinterpret_cast<const char*>(&c), c ? 1 : 0));
                buffer_is(a + static_cast<const char*>(nullptr), ta);
                break;
            }
            case 10: {
                std::string t = in.text();
                if (std::size_t n = common_tail(ta, t)) ma.set(std::string_view(ta).substr(0, ta.size() - n));
                a -= t.c_str();
                break;
            }
            case 11:
                if (std::size_t n = common_tail(ta, tb)) ma.set(std::string_view(ta).substr(0, ta.size() - n));
                a -= b;
                break;
            case 12: {
                unsigned char c = static_cast<unsigned char>(in.u8());
                if (c && !ta.empty() && static_cast<unsigned char>(ta.back()) == c)
                    ma.set(std::string_view(ta).substr(0, ta.size() - 1));
                a -= c;
                break;
            }
            case 13: {
                std::string t = in.text();
                buffer_is(a - t.c_str(), std::string_view(ta).substr(0, ta.size() - common_tail(ta, t)));
                buffer_is(a - b, std::string_view(ta).substr(0, ta.size() - common_tail(ta, tb)));
                unsigned char c = static_cast<unsigned char>(in.u8());
                bool drop = c && !ta.empty() && static_cast<unsigned char>(ta.back()) == c;
                buffer_is(a - c, std::string_view(ta).substr(0, ta.size() - drop));
                break;
            }
            case 14: {
                int anf = in.index(ta.size()), anz = in.index(ta.size());
                bool ok = anf >= 0 && anz >= 0 && static_cast<std::size_t>(anf + anz) <= ta.size();
                a.copy(anf, anz);
                ma = ok ? model{ta.substr(static_cast<std::size_t>(anf), static_cast<std::size_t>(anz)), 0}
                        : model{"", 1};
                break;
            }
            case 15: {
                int anf = in.index(ta.size()), anz = in.index(ta.size());
                bool ok = anf >= 0 && anz >= 0 && static_cast<std::size_t>(anf + anz) <= ta.size();
                strng* r = &a.copy(anf, anz, b);
                expect(r == (ok ? &b : &a), "copy's result");
                mb = {ok ? ta.substr(static_cast<std::size_t>(anf), static_cast<std::size_t>(anz)) : "", 0};
                break;
            }
            case 16: {
                std::string r(ta.rbegin(), ta.rend());
                buffer_is(a.rev(), r);
                break;
            }
            case 17: {
                std::string t = in.random_from(ta, tb);
                expect((a == t.c_str()) == (ta == t), "== text");
                expect((a == b) == (ta == tb), "== object");
                expect(sign(a != t.c_str()) == sign(ta.compare(t)), "!= text");
                expect(sign(a != b) == sign(ta.compare(tb)), "!= object");
                unsigned char c = static_cast<unsigned char>(in.u8());
                expect((a == c) == (c && ta.size() == 1 && static_cast<unsigned char>(ta[0]) == c), "== char");
                int want = !c ? 1
                           : ta.empty() || static_cast<unsigned char>(ta[0]) < c ? -1
                           : static_cast<unsigned char>(ta[0]) > c           ? 1
                                                                             : ta.size() > 1;
                expect((a != c) == want, "!= char");
                break;
            }
            case 18: {
                std::string t = in.random_from(tb, ta);
                std::size_t p = t.find(ta);
                int pos = p == std::string::npos ? -1 : static_cast<int>(p);
                strng ts;
                ts = t.c_str();
                expect(a.getpos(t.c_str()) == pos && a.getpos(ts) == pos, "getpos");
                expect(a.in(t.c_str()) == (pos != -1), "in");
                expect(a.prefix(t.c_str()) == (pos == 0), "prefix");
                long long d = static_cast<long long>(t.size()) - static_cast<long long>(ta.size());
                expect(a.suffix(t.c_str()) == (d >= 0 && pos == d), "suffix");
                expect(a.getpos(b) == a.getpos(tb.c_str()) && a.suffix(b) == a.suffix(tb.c_str()), "object operand");
                break;
            }
            case 19:
                expect(a.val() == atoi_model(ta), "val");
                break;
            case 20: {
                int i = in.index(ta.size());
                unsigned char want = i >= 0 && static_cast<std::size_t>(i) < ta.size() ? static_cast<unsigned char>(ta[static_cast<std::size_t>(i)]) : 0;
                expect(a[i] == want, "operator[]");
                break;
            }
            case 21: {
                int i = in.index(ta.size());
                unsigned char x = static_cast<unsigned char>(in.u8());
                bool inside = i >= 0 && static_cast<std::size_t>(i) < ta.size();
                expect(a.set(i, x) == !inside, "set's result");
                // ma.t is ta: the byte replaced, or the text ended there by a NUL.
                if (inside && x) ma.t[static_cast<std::size_t>(i)] = static_cast<char>(x);
                if (inside && !x) ma.t.resize(static_cast<std::size_t>(i));
                break;
            }
            case 22: {
                int f = ma.fails;
                expect(a.fail() == f, "fail()");
                if (f) ma.set({});
                break;
            }
            case 23:
                a.resize(static_cast<int>(in.u8()) - 8);
                ma.set({});
                break;
            case 24: {
                int n = static_cast<int>(in.u8()) - 8;
                a.recopy(n);
                ma = {ta.substr(0, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(ta.size())))), 0};
                break;
            }
            case 25: {
                std::size_t k = in.u8() % (ta.size() + 1);
                a = a.print() + k;
                ma.set(std::string_view(ta).substr(k));
                break;
            }
            case 26: {
                std::size_t k = in.u8() % (ta.size() + 1);
                a += a.print() + k;
                if (k < ta.size()) ma.set(ta, std::string_view(ta).substr(k));
                break;
            }
            case 27: {
                std::size_t k = in.u8() % (ta.size() + 1);
                if (std::size_t n = common_tail(ta, std::string_view(ta).substr(k))) ma.set(std::string_view(ta).substr(0, ta.size() - n));
                a -= a.print() + k;
                break;
            }
            case 28: {
                std::string t = in.text();
                std::istringstream is(t);
                is >> a;
                std::istringstream word_of(t);
                std::string w;
                word_of >> w;
                ma = {w.substr(0, STRNGMAX - 1), 0};
                break;
            }
            default:
                a.reset();
                ma.set({});
                break;
        }
    }
};

}  // namespace

// Called by the replay after the corpus: the corpus must run every kind of
// operation, or a fault in the ones it misses would pass the test run.
extern "C" int zelvik_replay_report() {
    unsigned seen = 0;
    for (bool k : kind_seen) seen += k;
    std::printf("operation kinds run: %u of %u\n", seen, kinds);
    return seen == kinds ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    cursor in(data, size);
    run r;
    r.check();
    while (in.more()) {
        r.step(in);
        r.check();
        ++r.op;
    }
    return 0;
}
