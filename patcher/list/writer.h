// Writing pending bytes into GAME.DAT.
#ifndef ZELVIK_WRITER_H
#define ZELVIK_WRITER_H

#include "failure.h"
#include "game_file.h"
#include "pending.h"

#include <cstddef>
#include <cstdint>

// How the pending writes are grouped into spans, each read back, given its
// new bytes and written in one piece: a run joins the span before it when
// the bytes between them are at most span_gap (reading those few bytes back
// costs less than a second read and write) and the span stays within
// span_max bytes; a run longer than a span is taken a span's length at a
// time. The page writes back the same spans.
inline constexpr std::size_t span_max = std::size_t{1} << 16;
inline constexpr std::uint64_t span_gap = 4096;

// Calls piece(at, n, val, fresh, holes) for each piece of the runs of w, in
// ascending order: n bytes (at most span_max) from at on, their values at
// val; fresh when the piece starts a span of its own. Where many positions
// of one part of the file were written, they come as one piece with holes:
// holes is then its mask (the bytes of val it does not mark are not
// written), and the piece is a span of its own, as is the one after it; for
// any other piece holes is null. Stops, false, as soon as piece returns
// false.
template <class F>
bool walk_spans(pending& w, F&& piece) {
    std::uint64_t start = 0, end = 0;  // the span being built: [start, end)
    bool open = false;
    pending::runs walk(w);
    pending::mask m;
    for (pending::run r; walk.next_piece(r, m);) {
        if (m.bits) {
            open = false;
            if (!piece(r.start, std::size_t{r.n}, r.val, true, &m)) return false;
            continue;
        }
        for (std::uint32_t done = 0; done < r.n;) {
            std::uint64_t at = r.start + done;
            std::size_t n = r.n - done < span_max ? r.n - done : span_max;
            std::uint64_t stop = at + n;
            bool fresh = !open || at - end > span_gap || stop - start > span_max;
            if (fresh) start = at;
            open = true;
            if (!piece(at, n, r.val + done, fresh, static_cast<const pending::mask*>(nullptr))) return false;
            end = stop;
            done += static_cast<std::uint32_t>(n);
        }
    }
    return true;
}

// Writes every pending byte into gd, which is open for reading and writing
// and at least as long as the highest position: runs that lie close together
// make one span, which is read back, has its new bytes put over it and is
// written back in one piece. Then the data is forced to disk. The failure
// of the first call that fails (without a path: the caller knows the
// file's name), none when every byte is on disk; the caller reports it and
// closes gd. Where memory is refused, nothing is written.
failure write_pending(game_file& gd, pending& w);

#endif
