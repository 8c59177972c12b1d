#include "writer.h"

#include "memory.h"
#include "platform.h"

#include <cstdlib>
#include <cstring>

namespace {

// A span as it is built: the runs' bytes at their places in val, marked in
// set; then the file's bytes under the whole span are read into file, the
// marked ones put over them, and file is written back.
struct span {
    unsigned char file[span_max];
    unsigned char val[span_max];
    unsigned char set[span_max];  // 1 where val holds a byte to write
};

// Writes the n bytes of s from start on: one read, one write.
bool put_back(std::FILE* gd, span& s, std::uint64_t start, std::size_t n) {
    if (!read_at(gd, start, s.file, n)) return false;
    for (std::size_t i = 0; i < n; ++i) s.file[i] = s.set[i] ? s.val[i] : s.file[i];
    std::memset(s.set, 0, n);
    return write_at(gd, start, s.file, n);
}

}  // namespace

bool write_pending(std::FILE* gd, pending& w) {
    // The bytes go past gd's buffer: nothing may wait there to be written
    // over them later.
    if (std::fflush(gd) != 0) return false;
    // Each call has its span of its own; calloc hands out zeroed pages.
    span* s = static_cast<span*>(std::calloc(1, sizeof(span)));
    if (!s) memory_refused();
    std::uint64_t start = 0, end = 0;  // the span being built: [start, end)
    bool open = false;
    bool ok = walk_spans(w, [&](std::uint64_t at, std::size_t n, const unsigned char* val, bool fresh) {
        if (fresh) {
            if (open && !put_back(gd, *s, start, static_cast<std::size_t>(end - start))) return false;
            start = at;
            open = true;
        }
        std::memcpy(s->val + (at - start), val, n);
        std::memset(s->set + (at - start), 1, n);
        end = at + n;
        return true;
    });
    if (ok && open) ok = put_back(gd, *s, start, static_cast<std::size_t>(end - start));
    std::free(s);
    return ok && force_to_disk(gd);
}
