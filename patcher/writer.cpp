#include "writer.h"

#include "platform.h"

#include <cstring>

namespace {

// A span holds at most span_max bytes; a run joins the span before it when
// the bytes between them are at most gap_max (reading those few bytes back
// costs less than a seek and a second read and write).
constexpr std::size_t span_max = std::size_t{1} << 16;
constexpr std::uint64_t gap_max = 4096;

unsigned char buf[span_max];

bool put_back(std::FILE* gd, std::uint64_t start, std::size_t n) {
    return seek_to(gd, start) && std::fwrite(buf, 1, n, gd) == n;
}

}  // namespace

bool write_pending(std::FILE* gd, pending& w) {
    std::uint64_t start = 0, end = 0;  // the span being built: [start, end)
    bool open = false;
    pending::runs walk(w);
    for (pending::run r; walk.next(r);) {
        std::uint64_t stop = r.start + r.n;
        if (open && r.start - end <= gap_max && stop - start <= span_max) {
            // The file stands at end: read on up to the run's end.
            std::size_t k = static_cast<std::size_t>(stop - end);
            if (std::fread(buf + (end - start), 1, k, gd) != k) return false;
        } else {
            if (open && !put_back(gd, start, static_cast<std::size_t>(end - start))) return false;
            start = r.start;
            open = true;
            if (!seek_to(gd, start) || std::fread(buf, 1, r.n, gd) != r.n) return false;
        }
        std::memcpy(buf + (r.start - start), r.val, r.n);
        end = stop;
    }
    if (open && !put_back(gd, start, static_cast<std::size_t>(end - start))) return false;
    return force_to_disk(gd);
}
