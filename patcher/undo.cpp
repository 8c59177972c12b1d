#include "undo.h"

#include "digest.h"
#include "game.h"
#include "platform.h"
#include "words.h"
#include "writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

undo_result undo_list(game& g, const std::string& list_path, bool force) {
    undo_result r;
    const std::string& game_path = g.path();
    list_check c(false);
    c.middles = !force;
    c.notes = !force;
    switch (read_list_file(list_path, g.length(), c, r.words)) {
        case list_read::read: break;
        case list_read::refused:
            r.what = undo_outcome::refused;
            r.words = list_path + ": refused, nothing written: " + refusal_words(c.result(), g.length());
            return r;
        default: r.what = undo_outcome::list_unreadable; return r;
    }
    // A record whose present value is no byte, or whose columns may be
    // shifted, does not say what the update replaced.
    const mistake_seen* hiding = nullptr;
    mistake kind = mistake::offset_form;
    for (int m = 0; m < mistake_kinds; ++m) {
        const mistake_seen& s = c.seen(static_cast<mistake>(m));
        // A header is named before the mistakes it makes in its own record.
        bool first = !hiding || s.record < hiding->record ||
                     (s.record == hiding->record && static_cast<mistake>(m) == mistake::header);
        if (s.times && hides_the_original(static_cast<mistake>(m)) && first) {
            hiding = &s;
            kind = static_cast<mistake>(m);
        }
    }
    if (hiding && !force) {
        r.what = undo_outcome::unrestorable;
        std::string what = kind == mistake::present_form
                               ? "has a present value that is not two hex digits, \"" + std::string(hiding->quote) +
                                     "\", so the byte it replaced is not known"
                           : kind == mistake::header
                               ? "is a file-compare header, \"" + std::string(hiding->quote) +
                                     "\", which the update read as records"
                               : "has an offset word not of the form the first one sets, \"" +
                                     std::string(hiding->quote) + "\", so its columns may be shifted";
        r.words = list_path + ": refused, nothing written: record " + grouped(hiding->record) + " " + what +
                  "; undoing it could write wrong bytes (restore GAME.BAK, or --force restores the present values "
                  "anyway)";
        return r;
    }
    file_bytes bytes(g.stream());
    if (!c.compare(bytes, r.counts)) {
        r.what = undo_outcome::game_unreadable;
        r.words = "cannot read " + game_path + ": " + bytes.why();
        return r;
    }
    const comparison& k = r.counts;
    if (k.conflicts && !force) {
        const conflict& f = k.first[0];
        r.what = undo_outcome::conflicts;
        r.words = list_path + ": refused, nothing written: " + plural(k.conflicts, "position of ", "positions of ") +
                  game_path + (k.conflicts == 1 ? " holds" : " hold") + " neither a present nor a new value of the list (first at " + hex(f.pos) +
                  ": present " + hex(f.present, 2) + ", new " + hex(f.nv, 2) + ", found " + hex(f.found, 2) +
                  "), so " + game_path + " is not what the list describes; --force restores the present values anyway";
        return r;
    }
    // A made list's trailer gives the digest of the file it was made from:
    // the file as the undo would leave it must be that one, byte for byte.
    const list_trailer* t = c.trailer();
    if (t) {
        sha256_hash h;
        std::uint64_t length = 0;
        if (!hash_with(g.stream(), &c.restore(), h, length)) {
            r.what = undo_outcome::game_unreadable;
            r.words = "cannot read " + game_path + ": " + error_text(errno);
            return r;
        }
        if ((length != t->from_length || h != t->from_sha) && !force) {
            r.what = undo_outcome::unrestorable;
            r.words = list_path + ": refused, nothing written: undone, " + game_path +
                      " would not be byte for byte the file this list was made from (it differs elsewhere, or the "
                      "list was made for another file); restore GAME.BAK, or --force restores the present values "
                      "anyway";
            return r;
        }
        r.byte_for_byte = length == t->from_length && h == t->from_sha;
    }
    r.restored = k.already + k.middle + k.conflicts;
    // The words of success are made before the first write: once every byte
    // is on disk, a refused allocation must not turn the result into a
    // failure.
    std::string done = game_path + ": restored " + plural(r.restored, "byte", "bytes") + " from " + list_path;
    if (k.change + k.same) done += " (" + grouped(k.change + k.same) + " already held the present value)";
    if (r.byte_for_byte) done += "; it is byte for byte the file the list was made from";
    errno = 0;
    bool ok = write_pending(g.stream(), c.restore());
    int e = errno;
    // The bytes must be in the file that the name gives, whole.
    bool same = !ok || still_named(g.stream(), game_path.c_str(), g.length());
    ok = g.close() && ok;
    if (!ok || !same) {
        r.what = undo_outcome::write_failed;
        std::string what = !same ? "it was replaced or cut short by another program while it was written"
                                 : error_text(e ? e : errno);
        r.words = "writing " + game_path + " failed: " + what + "; " + game_path +
                  " may be partly restored: run the same undo again once the cause is fixed";
        return r;
    }
    r.words = std::move(done);
    return r;
}
