// The word cutter's parts met once a block or once a list: the reads, the
// cut at a Ctrl-Z, the general way for a word at a block's edge or a long
// one, and what an observer is given of the bytes around the end. The
// calls made for every word are in own/word_cutter.h; what the words mean
// is changes.cpp's. Apart from the rules for speed alone: nothing here
// changes which words a list holds.
#include "word_cutter.h"

#include <cerrno>

namespace cutter {

namespace {

// Each byte value, in every lane, as is_space and the hex digits of the
// record's form see it.
constexpr bool lanes_right() {
    for (int c = 0; c < 256; ++c) {
        bool space = is_space(static_cast<unsigned char>(c));
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        for (int lane = 0; lane < 8; ++lane) {
            std::uint64_t x = static_cast<std::uint64_t>(c) << (8 * lane) | (ones * 'x' & ~(0xFFull << (8 * lane)));
            if (lane_bits(space_lanes(x)) != (space ? 1u << lane : 0)) return false;
            if (lane_bits(form::hex_lanes(x)) != (hex ? 1u << lane : 0)) return false;
        }
    }
    return true;
}
static_assert(lanes_right());

// The hex digits of the value table are the form's, and the Ctrl-Z that
// closes every block is no white space.
constexpr bool tables_right() {
    for (int c = 0; c < 256; ++c)
        if (((hex_value.v[c] & hex_bit) != 0) != (form::hex.digit[c] != 0)) return false;
    return !is_space(end_mark);
}
static_assert(tables_right());

}  // namespace

bool word_reader::next_general(word& w, std::uint64_t limit) {
    std::uint64_t n = 0;
    at_end = false;
    for (;;) {
        if (pos == end && !fill()) {
            if (failed()) return false;  // a read error is no end of word
            at_end = n != 0;
            break;
        }
        if (n == 0) {
            pos = word_start(pos);
            if (pos == end) continue;
        }
        std::size_t k = word_end(pos) - pos;
        if (k == 0) break;  // the word ended with the block before
        if (limit - n < k) k = static_cast<std::size_t>(limit - n + 1);
        keep(w, n, k);
        n += k;
        pos += k;
        if (pos != end || n > limit) break;
    }
    w.text[n < quote_keep ? n : quote_keep] = '\0';
    w.length = n;
    return n != 0;
}

bool word_reader::more_after_ctrl_z() {
    for (std::size_t i = static_cast<std::size_t>(stop_pos - consumed) + 1;; i = 0) {
        for (; i < end_raw; ++i)
            if (!is_space(buf[i])) return true;
        if (!read_block()) return false;
    }
}

const unsigned char* word_reader::head(std::size_t& n) {
    while (head_n < list_observer::head_max && read_block()) {
    }
    n = head_n;
    return head_bytes;
}

std::size_t word_reader::rest(unsigned char* out, std::size_t max) {
    std::size_t n = 0;
    for (;;) {
        if (pos == end && !fill()) return n;
        if (n == max) return max + 1;
        out[n++] = buf[pos++];
    }
}

bool word_reader::fill() {
    if (stopped) return false;
    pos = 0;
    read_block();
    end = end_raw;
    // A short read met the end of the list (or an error): the last one.
    if (end < block) stopped = true;
    if (const void* z = std::memchr(buf, end_mark, end)) {
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - buf);
        stopped = true;
        ctrl_z_met = true;
        stop_pos = consumed + end;
    }
    buf[end] = end_mark;
    std::memset(buf + end + 1, 0, pad - 1);  // looked at, never used
    // No group: pos - at is past a group for every pos, and at +
    // group no group's start.
    at = SIZE_MAX - group;
    return end != 0;
}

// The next block of the list's bytes into buf, whatever they hold, the
// first of them kept for head().
bool word_reader::read_block() {
    if (std::ferror(f)) return false;
    consumed += end_raw;
    end_raw = std::fread(buf, 1, block, f);
    if (end_raw < block && std::ferror(f)) read_error = errno;
    std::size_t k = list_observer::head_max - head_n;
    if (k > end_raw) k = end_raw;
    std::memcpy(head_bytes + head_n, buf, k);
    head_n += k;
    return end_raw != 0;
}

// The first byte from p on that is no white space: a word's, or the
// Ctrl-Z at the end.
std::size_t word_reader::word_start(std::size_t p) {
    for (;;) {
        std::size_t g = p & ~(group - 1);
        if (std::uint64_t m = ~spaces(g) >> (p - g)) return p + static_cast<std::size_t>(std::countr_zero(m));
        p = g + group;
    }
}

// The first byte from p on that is white space, or the end.
std::size_t word_reader::word_end(std::size_t p) {
    for (;;) {
        std::size_t g = p & ~(group - 1);
        if (std::uint64_t m = spaces(g) >> (p - g)) {
            std::size_t e = p + static_cast<std::size_t>(std::countr_zero(m));
            return e < end ? e : end;
        }
        p = g + group;
        if (p >= end) return end;
    }
}

// Keeps the first of the k word bytes at pos that fit after the n kept.
void word_reader::keep(word& w, std::uint64_t n, std::size_t k) {
    if (n >= quote_keep) return;
    if (n == 0 && k <= short_word) {
        // A short word, as nearly all are, in one copy of fixed size.
        std::memcpy(w.text, buf + pos, short_word);
        return;
    }
    std::size_t room = quote_keep - static_cast<std::size_t>(n);
    std::memcpy(w.text + n, buf + pos, k < room ? k : room);
}

}  // namespace cutter
