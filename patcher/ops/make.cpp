#include "make.h"

#include "digest.h"
#include "failure_words.h"
#include "file.h"
#include "platform.h"
#include "words.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr std::size_t block = 1 << 16;

// Eight hex digits end at FFFFFFFF, so this is the first offset a record cannot name.
constexpr std::uint64_t too_far = std::uint64_t{1} << 32;

// Walks the two files block by block from position from, up to position to
// or their end, and calls f(pos, old, new) for every differing byte; f
// returns false to stop. Every block read goes into the hashes when they
// are given. Reports which file failed.
template <class F>
make_outcome each_difference(std::FILE* old_f, std::FILE* new_f, std::uint64_t from, std::uint64_t to, F f,
                             sha256* old_h = nullptr, sha256* new_h = nullptr) {
    // The buffers take 128 KiB of stack. A result of written means only that no read failed: a
    // stop asked for by f gives it too, so callers keep their own flag of why they stopped.
    unsigned char old_buf[block], new_buf[block];
    if (!seek_to(old_f, from)) return make_outcome::old_unreadable;
    if (!seek_to(new_f, from)) return make_outcome::new_unreadable;
    // With to at UINT64_MAX it is the short read at the bottom that ends the loop, not this
    // condition.
    for (std::uint64_t base = from; base < to; base += block) {
        std::size_t want = to - base < block ? static_cast<std::size_t>(to - base) : block;
        std::size_t a = std::fread(old_buf, 1, want, old_f);
        if (std::ferror(old_f)) return make_outcome::old_unreadable;
        std::size_t b = std::fread(new_buf, 1, want, new_f);
        if (std::ferror(new_f)) return make_outcome::new_unreadable;
        // Only old_h is tested, so the two hashes must be given together or not at all.
        if (old_h) {
            old_h->update(old_buf, a);
            new_h->update(new_buf, b);
        }
        std::size_t n = a < b ? a : b;
        if (std::memcmp(old_buf, new_buf, n) != 0)
            for (std::size_t i = 0; i < n; ++i)
                if (old_buf[i] != new_buf[i] && !f(base + i, old_buf[i], new_buf[i])) return make_outcome::written;
        // A file that ends exactly on a block boundary is noticed one round later, when the read
        // gives 0 bytes.
        if (n < want) return make_outcome::written;
    }
    return make_outcome::written;
}

// Writes the highest digit first and returns the place after the last: 0x1F0 in 6 digits gives
// 0001F0. Digits of v above the width are dropped, so the width must suit the largest offset.
char* put_hex(char* o, std::uint64_t v, int digits) {
    const char* hex = hex_upper;
    for (int k = digits - 1; k >= 0; --k) o[digits - 1 - k] = hex[(v >> (4 * k)) & 15];
    return o + digits;
}

}  // namespace

// Position 0x1F0 with old 4F, new 5E and 6 digits gives "0001F0: 4F 5E" and a line end, 15 bytes.
// No null is added, so out needs digits + 9 bytes and the caller must use the length returned.
std::size_t record_line(char* out, std::uint64_t pos, unsigned char o, unsigned char n, int digits) {
    char* p = put_hex(out, pos, digits);
    *p++ = ':';
    *p++ = ' ';
    p = put_hex(p, o, 2);
    *p++ = ' ';
    p = put_hex(p, n, 2);
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

// The zero offset has the records' width, and the trailer's text follows it directly.
std::string end_of_list(int digits, const list_trailer& t) {
    char word[12];  // 10 digits, a colon and a space
    char* p = put_hex(word, 0, digits);
    *p++ = ':';
    *p++ = ' ';
    return std::string(word, p) + trailer_text(t);
}

// A short write sets failed for good: later records are turned away, and the false returned stops
// the walk over the files. Only records handed over whole are counted.
bool list_lines::record(std::uint64_t pos, unsigned char o, unsigned char n) {
    char line[record_line_max];
    std::size_t len = record_line(line, pos, o, n, digits);
    if (failed || std::fwrite(line, 1, len, out) != len) return !(failed = true);
    ++count;
    return true;
}

// After a failed record no ending is written. The flush matters because stdio may hold the last
// lines in its buffer, where a full disk would not yet have shown.
bool list_lines::finish(const list_trailer& t) {
    if (!failed) {
        std::string end = end_of_list(digits, t);
        failed = std::fwrite(end.data(), 1, end.size(), out) != end.size();
    }
    return !failed && std::fflush(out) == 0 && !std::ferror(out);
}

namespace {

make_result make_from(std::FILE* old_f, std::FILE* new_f, std::FILE* out, const char* made_by) {
    make_result r{make_outcome::written, 0, 0, 0, {}, {}, {}};
    if (!file_length(old_f, r.old_length)) return r.what = make_outcome::old_unreadable, r;
    if (!file_length(new_f, r.new_length)) return r.what = make_outcome::new_unreadable, r;
    // The walk stops at the shorter file's end, so bytes past it would otherwise go unnoticed.
    if (r.old_length != r.new_length) return r.what = make_outcome::lengths_differ, r;

    // Can the difference be expressed, and how wide are the offsets? Nothing
    // is written until it is known. The part past 4 GiB, which no list can
    // reach, is looked at first, so that such a refusal comes at once; then
    // the whole of both files, hashed for the trailer on the way.
    bool far = false;
    // One difference is enough, so the callback stops the walk at once and leaves far set.
    make_outcome m = each_difference(old_f, new_f, too_far, UINT64_MAX,
                                     [&](std::uint64_t, unsigned char, unsigned char) { return !(far = true); });
    if (m != make_outcome::written) return r.what = m, r;
    if (far) return r.what = make_outcome::differs_too_far, r;
    // A last of 0 could mean no difference or one at byte 0, hence the two flags.
    std::uint64_t last = 0;
    bool at_zero = false, any = false;
    sha256 old_h, new_h;
    // The callback goes on even after a difference at byte 0, since the digests must cover both
    // files to their end. Positions ascend, so last ends as the highest.
    m = each_difference(
        old_f, new_f, 0, UINT64_MAX,
        [&](std::uint64_t pos, unsigned char, unsigned char) {
            if (pos == 0) at_zero = true;
            any = true;
            last = pos;
            return true;
        },
        &old_h, &new_h);
    if (m != make_outcome::written) return r.what = m, r;
    if (at_zero) return r.what = make_outcome::differs_at_zero, r;
    if (!any) return r.what = make_outcome::identical, r;
    list_trailer& t = r.trailer;
    t.from_length = r.old_length;
    t.to_length = r.new_length;
    if (!old_h.finish(t.from_sha) || !new_h.finish(t.to_sha)) return r.what = make_outcome::hash_failed, r;
    std::snprintf(t.made_by, sizeof t.made_by, "%s", made_by);

    // One width, taken from the highest offset, serves the whole list.
    list_lines lines(out, offset_digits(last));
    // A failed write also ends this walk with written; finish is what reports it.
    m = each_difference(old_f, new_f, 0, too_far,
                        [&](std::uint64_t pos, unsigned char o, unsigned char n) { return lines.record(pos, o, n); });
    r.records = lines.records();
    if (m != make_outcome::written) return r.what = m, r;
    if (!lines.finish(t)) return r.what = make_outcome::write_failed, r;
    return r;
}

}  // namespace

make_result make_list(std::FILE* old_f, std::FILE* new_f, std::FILE* out, const char* made_by) {
    make_result r = make_from(old_f, new_f, out, made_by);
    // Taken before any other call can overwrite errno. The path stays empty, as only streams are
    // known here.
    int e = errno;
    switch (r.what) {
        case make_outcome::old_unreadable:
        case make_outcome::new_unreadable: r.failed = {failure::step::read, e, {}}; break;
        case make_outcome::write_failed: r.failed = {failure::step::write, e, {}}; break;
        default: break;
    }
    return r;
}

make_result make_files(const std::string& old_path, const std::string& new_path, std::FILE* out, const char* made_by) {
    make_result r{make_outcome::written, 0, 0, 0, {}, {}, {}};
    auto unopened = [&](const std::string* p, failure f) {
        r.failed = std::move(f);
        r.words = failure_words(r.failed, r.failed.what == failure::step::not_a_file ? "name a file"
                                                                                     : "name a file, not a folder");
        return r.what = p == &old_path ? make_outcome::old_unopened : make_outcome::new_unopened, r;
    };
    for (const std::string* p : {&old_path, &new_path})
        if (names_directory(*p)) return unopened(p, {failure::step::open, EISDIR, *p});
    file o, n;
    for (const std::string* p : {&old_path, &new_path}) {
        bool special = false;
        file f(open_file(p->c_str(), false, special));
        if (!f) return unopened(p, {special ? failure::step::not_a_file : failure::step::open, errno, *p});
        (p == &old_path ? o : n) = std::move(f);
    }
    r = make_list(o.get(), n.get(), out, made_by);
    r.words = make_words(r, old_path, new_path);
    return r;
}

std::string make_words(make_result& r, const std::string& old_path, const std::string& new_path) {
    switch (r.what) {
        case make_outcome::written:
        case make_outcome::old_unopened:
        case make_outcome::new_unopened: return r.words;
        case make_outcome::lengths_differ:
            return old_path + " and " + new_path + " differ in length (" + grouped(r.old_length) + " and " +
                   grouped(r.new_length) + " bytes): a list cannot change a file's length; no list written";
        case make_outcome::differs_at_zero:
            return "the files differ at byte 0, which a list cannot change (an offset of 0 ends a list); "
                   "no list written";
        case make_outcome::differs_too_far:
            return "the files differ at or past offset 0x100000000, beyond the 8 digits of a list; no list written";
        case make_outcome::identical:
            return old_path + " and " + new_path + " have the same bytes: there is nothing for a list to change; "
                   "no list written";
        case make_outcome::old_unreadable:
        case make_outcome::new_unreadable:
            r.failed.path = r.what == make_outcome::old_unreadable ? old_path : new_path;
            return failure_words(r.failed);
        case make_outcome::hash_failed: return "the system's SHA-256 failed; no list written";
        case make_outcome::write_failed: return std::string("writing the list failed: ") + std::strerror(r.failed.error);
    }
    return r.words;
}

void list_maker::add(const unsigned char* o, const unsigned char* n, std::size_t len) {
    old_h.update(o, len);
    new_h.update(n, len);
    // Compared a block at a time, as make_list compares the files.
    for (std::size_t at = 0; at < len; at += block) {
        std::size_t m = len - at < block ? len - at : block;
        if (std::memcmp(o + at, n + at, m) == 0) continue;
        for (std::size_t i = at; i < at + m; ++i) {
            if (o[i] == n[i]) continue;
            std::uint64_t pos = fed + i;
            if (pos == 0) at_zero = true;
            else if (pos >= too_far) far = true;
            else {
                olds.put(static_cast<std::uint32_t>(pos), o[i]);
                news.put(static_cast<std::uint32_t>(pos), n[i]);
                last = pos;
            }
        }
    }
    fed += len;
}

make_result list_maker::finish(std::FILE* out, const char* made_by, make_outcome unread, int error) {
    make_result r{make_outcome::written, 0, old_length, new_length, {}, {}, {}};
    auto refused = [&](make_outcome m) { return r.what = m, r; };
    // In make_list's order: the lengths, a file not read, a difference past
    // 4 GiB, at byte 0, none.
    if (old_length != new_length) return refused(make_outcome::lengths_differ);
    if (unread == make_outcome::written && fed != old_length) unread = make_outcome::new_unreadable;
    if (unread != make_outcome::written) {
        r.failed = {failure::step::read, error ? error : EIO, {}};
        return refused(unread);
    }
    if (far) return refused(make_outcome::differs_too_far);
    if (at_zero) return refused(make_outcome::differs_at_zero);
    if (olds.empty()) return refused(make_outcome::identical);
    if (!olds.ready() || !news.ready()) {
        r.failed = failure::memory();
        return refused(make_outcome::write_failed);
    }
    list_trailer& t = r.trailer;
    t.from_length = old_length;
    t.to_length = new_length;
    if (!old_h.finish(t.from_sha) || !new_h.finish(t.to_sha)) return refused(make_outcome::hash_failed);
    std::snprintf(t.made_by, sizeof t.made_by, "%s", made_by);
    list_lines lines(out, offset_digits(last));
    {
        // The two hold the same positions, so their runs match.
        pending::runs ro(olds), rn(news);
        pending::run a, b;
        bool ok = true;
        while (ok && ro.next(a) && rn.next(b))
            for (std::uint32_t i = 0; ok && i < a.n; ++i) ok = lines.record(a.start + i, a.val[i], b.val[i]);
    }
    r.records = lines.records();
    if (!lines.finish(t)) {
        r.failed = {failure::step::write, errno, {}};
        return refused(make_outcome::write_failed);
    }
    return r;
}
