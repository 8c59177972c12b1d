#include "join.h"

#include "check.h"
#include "digest.h"
#include "failure_words.h"
#include "game.h"
#include "make.h"
#include "pending.h"
#include "words.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// The most bytes file_bytes gives in one read.
constexpr std::uint32_t piece = std::uint32_t{1} << 16;

// "0001F0": a position as the lists write it, 6 digits, 8 past 16 MiB.
std::string at(std::uint64_t pos) {
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", pos < 0x1000000 ? 6 : 8, static_cast<unsigned long long>(pos));
    return b;
}

std::string byte_hex(unsigned char v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

// The bytes of GAME.DAT as the lists joined so far leave it: the file's,
// with those of cur put over them. Asked for at ascending positions, as
// cur is walked once.
class state_bytes {
  public:
    state_bytes(file_bytes& f, pending& cur) : f(f), walk(cur) { more = walk.next(r); }

    bool read(std::uint64_t start, std::uint32_t n, unsigned char* out) {
        if (!f.read(start, n, out)) return false;
        while (more && r.start + r.n <= start) more = walk.next(r);
        while (more && r.start < start + n) {
            std::uint64_t lo = r.start > start ? r.start : start;
            std::uint64_t hi = r.start + r.n < start + n ? r.start + r.n : start + n;
            std::memcpy(out + (lo - start), r.val + (lo - r.start), static_cast<std::size_t>(hi - lo));
            if (r.start + r.n > start + n) break;  // it goes on past this piece
            more = walk.next(r);
        }
        return true;
    }

  private:
    file_bytes& f;
    pending::runs walk;
    pending::run r{0, 0, nullptr};
    bool more;
};

// A position where a list finds neither its present nor its new value.
struct clash {
    bool seen = false;
    std::uint64_t pos = 0;
    unsigned char present = 0, nv = 0, held = 0;
};

// Compares the positions of list c with the file as the lists before it
// leave it, and finds the first that holds neither of its values. False
// when the file cannot be read.
bool first_clash(list_check& c, file_bytes& f, pending& cur, std::vector<unsigned char>& held, clash& out) {
    state_bytes state(f, cur);
    pending::runs last(c.writes()), first(c.restore());
    pending::run a, p;
    while (last.next(a)) {
        // The two name the same positions, so their runs match.
        if (!first.next(p) || p.start != a.start || p.n != a.n) return false;
        for (std::uint32_t done = 0; done < a.n;) {
            std::uint32_t n = a.n - done < piece ? a.n - done : piece;
            if (!state.read(a.start + done, n, held.data())) return false;
            for (std::uint32_t i = 0; i < n; ++i) {
                unsigned char h = held[i], nv = a.val[done + i], pv = p.val[done + i];
                if (h != nv && h != pv) {
                    out = {true, a.start + done + i, pv, nv, h};
                    return true;
                }
            }
            done += n;
        }
    }
    return !first.next(p);
}

// Whether p writes a byte at pos.
bool writes_at(pending& p, std::uint64_t pos) {
    pending::runs w(p);
    pending::run r;
    while (w.next(r)) {
        if (pos < r.start) return false;
        if (pos < r.start + r.n) return true;
    }
    return false;
}

// Puts every byte that from writes into to.
void put_all(pending& from, pending& to) {
    pending::runs w(from);
    pending::run r;
    while (w.next(r))
        for (std::uint32_t i = 0; i < r.n; ++i) to.put(static_cast<std::uint32_t>(r.start + i), r.val[i]);
}

// Calls f(pos, old, new) for every position that cur names where it
// differs from the file, in ascending order. False when the file cannot be
// read.
template <class F>
bool each_change(file_bytes& file, pending& cur, std::vector<unsigned char>& held, F f) {
    pending::runs w(cur);
    pending::run r;
    while (w.next(r))
        for (std::uint32_t done = 0; done < r.n;) {
            std::uint32_t n = r.n - done < piece ? r.n - done : piece;
            if (!file.read(r.start + done, n, held.data())) return false;
            for (std::uint32_t i = 0; i < n; ++i)
                if (held[i] != r.val[done + i] && !f(r.start + done + i, held[i], r.val[done + i])) return true;
            done += n;
        }
    return true;
}

// Why a list read without a refusal still cannot be joined: it is plainly
// no change list, or its mistakes hide the bytes it replaced, so that its
// present values cannot be compared. "" when it can.
std::string unjoinable(list_check& c) {
    std::string starts;
    if (c.not_a_list(starts)) return "it is not a change list: it starts with \"" + starts + "\"";
    return hiding_words(c, "which zelvik-update reads as records");
}

// " or the file that changes.a makes of it", " or the files that changes.a
// and changes.b make of it in turn": what the first k lists leave, named
// after the file itself.
std::string passed_words(const std::vector<std::string>& paths, std::size_t k) {
    if (k == 0) return "";
    std::string s = k == 1 ? " or the file that " : " or the files that ";
    for (std::size_t i = 0; i < k; ++i) s += (i == 0 ? "" : i + 1 == k ? " and " : ", ") + paths[i];
    return s + (k == 1 ? " makes of it" : " make of it in turn");
}

// "changes.a, changes.b and changes.c": the first k lists, named.
std::string passed_words_plain(const std::vector<std::string>& paths, std::size_t k) {
    std::string s;
    for (std::size_t i = 0; i < k; ++i) s += (i == 0 ? "" : i + 1 == k ? " and " : ", ") + paths[i];
    return s;
}

}  // namespace

join_result join_lists(game& g, const std::vector<std::string>& paths, std::FILE* out, const char* made_by,
                       const hash_options& how) {
    join_result r;
    const std::string& game_path = g.path();
    auto fail = [&](join_outcome what, std::string words) {
        r.what = what;
        r.words = std::move(words);
        return r;
    };
    auto unreadable = [&](failure f) {
        r.failed = std::move(f);
        return fail(join_outcome::game_unreadable, failure_words(r.failed));
    };
    // GAME.DAT's hashing failed.
    auto unhashed = [&](failure f) {
        f.path = game_path;
        return unreadable(std::move(f));
    };
    auto no_memory = [&] {
        r.failed = failure::memory();
        return fail(join_outcome::no_memory, "no memory to join the lists");
    };

    // Every list is read and kept before any is compared: a refused one is
    // named before anything else, and an earlier one is named when a later
    // one collides with it.
    std::vector<std::unique_ptr<list_check>> lists;
    std::size_t trailers_to = 0;  // the lists up to the last one with a trailer
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        lists.push_back(std::make_unique<list_check>(true));
        list_check& c = *lists.back();
        if ((r.failed = read_list_file(path, g.length(), c))) {
            if (r.failed.no_memory()) return no_memory();
            return fail(join_outcome::list_unreadable, list_failure_words(r.failed));
        }
        if (c.refused()) {
            // A web page or an archive is named for what it is.
            std::string starts;
            if (c.not_a_list(starts))
                return fail(join_outcome::refused,
                            path + ": refused: it is not a change list: it starts with \"" + starts + "\"");
            return fail(join_outcome::refused, path + ": refused: zelvik-update would stop and change nothing, since " +
                                                   refusal_words(c.result(), g.length()));
        }
        if (std::string w = unjoinable(c); !w.empty()) return fail(join_outcome::refused, path + ": refused: " + w);
        // The joined list is a clean made list that check trusts: a list
        // that check would not call fitting for what it is, is not folded
        // into one.
        if (c.records() == 0) return fail(join_outcome::refused, path + ": refused: " + no_records_words);
        if (c.any_mistake())
            for (int m = 0; m < mistake_kinds; ++m)
                if (c.seen(static_cast<mistake>(m)).times)
                    return fail(join_outcome::refused, path + ": refused: it has a mistake that zelvik-update would "
                                                              "not report: " +
                                                           mistake_words(static_cast<mistake>(m)));
        if (c.trailer()) trailers_to = i + 1;
    }

    pending cur;  // the bytes the lists joined so far give, over the file
    file_bytes bytes(g.io());
    std::vector<unsigned char> held(piece);
    // The digests of the file as it is and as each of the first lists in
    // turn leave it: a trailer may name any of them.
    std::vector<sha256_hash> steps;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        const std::string& path = paths[i];
        list_check& c = *lists[i];
        clash k;
        // Each walk of cur below is made ready first: one without memory
        // would give none of its runs.
        if (!cur.ready()) return no_memory();
        if (!first_clash(c, bytes, cur, held, k)) return unreadable(bytes.failed(game_path));
        if (k.seen) {
            // The last list before this one that wrote there left the byte;
            // without one, it is the file's own.
            std::string by;
            for (std::size_t j = i; j-- > 0;)
                if (writes_at(lists[j]->writes(), k.pos)) {
                    by = paths[j] + " left ";
                    break;
                }
            if (by.empty()) by = game_path + " holds ";
            return fail(join_outcome::collision, path + " at " + at(k.pos) + " wants " + byte_hex(k.present) +
                                                     " there, but " + by + byte_hex(k.held));
        }
        if (i < trailers_to) {
            sha256_hash h{};
            std::uint64_t length = 0;
            if (i > 0 && lists[i - 1]->writes().empty())
                h = steps.back();
            else if (failure f = hash_with(g.io(), cur.empty() ? nullptr : &cur, h, length, how))
                return unhashed(f);
            steps.push_back(h);
        }
        // A made list's trailer names the whole file it was made from: that
        // must be one the join passes through, the file it starts from (a
        // fix beside the others) or the file as the lists before leave it
        // (a chain); or the list makes one of them already. And its records
        // must make the trailer's files of each other, as check demands:
        // that step with its new values put over it is its `to` file (or,
        // for a list applied there already, with its present values put
        // over it, its `from` file).
        if (const list_trailer* t = c.trailer()) {
            bool named = false, belongs = false;
            for (std::size_t j = 0; j < steps.size() && !belongs; ++j) {
                bool from = t->from_length == g.length() && steps[j] == t->from_sha;
                bool to = t->to_length == g.length() && steps[j] == t->to_sha;
                if (!from && !to) continue;
                named = true;
                pending p;
                for (std::size_t m = 0; m < j; ++m) put_all(lists[m]->writes(), p);
                put_all(from ? c.writes() : c.restore(), p);
                if (!p.ready()) return no_memory();
                sha256_hash h{};
                std::uint64_t length = 0;
                if (failure f = hash_with(g.io(), &p, h, length, how)) return unhashed(f);
                belongs = h == (from ? t->to_sha : t->from_sha);
            }
            if (!named) {
                // A chain given after other lists than the one it follows:
                // made from the file one earlier list makes of GAME.DAT
                // alone, it joins right after that one, put first.
                for (std::size_t j = 0; j < i && t->from_length == g.length(); ++j) {
                    if (lists[j]->writes().empty()) continue;
                    sha256_hash h{};
                    std::uint64_t length = 0;
                    if (failure f = hash_with(g.io(), &lists[j]->writes(), h, length, how)) return unhashed(f);
                    if (h == t->from_sha)
                        return fail(join_outcome::collision,
                                    path + " was made from the file that " + paths[j] + " makes of " + game_path +
                                        " alone, not from the file that " + passed_words_plain(paths, i) +
                                        " make of it in turn: put " + paths[j] + " first and " + path +
                                        " right after it");
                }
                return fail(join_outcome::collision,
                            path + " was made from another file than " + game_path + passed_words(paths, i) +
                                ": its trailer names one of " + plural(t->from_length, "byte", "bytes") +
                                (t->from_length == g.length() ? " with another SHA-256" : ""));
            }
            if (!belongs)
                return fail(join_outcome::refused,
                            path + ": refused: the list's trailer does not belong to its records (the list was "
                                   "changed after it was made): get the list again");
        }
        put_all(c.writes(), cur);
        // Only its new values are asked for again.
        c.restore().clear();
    }

    // The list make would write from the file to the result: its width is
    // known from the last position that differs, and its trailer from the
    // digests of both, before the first line is written.
    // The one pass that finds them also keeps the old and the new byte of
    // each: the list is written from memory, so that no read of GAME.DAT
    // can fail once its first line is out, and a failure before it leaves
    // standard output empty.
    std::uint64_t last = 0, changes = 0;
    pending olds, news;
    if (!cur.ready()) return no_memory();
    if (!each_change(bytes, cur, held, [&](std::uint64_t pos, unsigned char o, unsigned char n) {
            last = pos;
            ++changes;
            olds.put(static_cast<std::uint32_t>(pos), o);
            news.put(static_cast<std::uint32_t>(pos), n);
            return true;
        }))
        return unreadable(bytes.failed(game_path));
    if (!olds.ready() || !news.ready()) return no_memory();
    if (changes == 0)
        return fail(join_outcome::no_change,
                    "the lists change nothing in " + game_path + " (every byte they name already holds its new value)");
    list_trailer& t = r.trailer;
    std::uint64_t length = 0;
    // The file as it is and as the lists leave it, in one pass, with no
    // progress shown.
    if (failure f = hash_with_both(g.io(), nullptr, &cur, t.from_sha, t.to_sha, length, {how.whole, nullptr})) {
        if (f.what == failure::step::read) return unhashed(f);
        r.failed = f;
        return fail(join_outcome::hash_failed, "the system's SHA-256 failed");
    }
    if (length != g.length()) return unhashed({failure::step::read, 0, {}});
    t.from_length = t.to_length = length;
    std::snprintf(t.made_by, sizeof t.made_by, "%s", made_by);

    list_lines lines(out, offset_digits(last));
    {
        // The two name the same positions, so their runs match.
        pending::runs o(olds), n(news);
        pending::run a, b;
        while (o.next(a) && n.next(b))
            for (std::uint32_t i = 0; i < a.n; ++i)
                if (!lines.record(a.start + i, a.val[i], b.val[i])) break;
    }
    r.records = lines.records();
    if (!lines.finish(t)) {
        r.failed = {failure::step::write, errno, ""};
        return fail(join_outcome::write_failed, std::string("writing the list failed: ") + std::strerror(r.failed.error));
    }
    return r;
}
