#include "undo.h"

#include "digest.h"
#include "failure_words.h"
#include "game.h"
#include "words.h"
#include "writer.h"

#include <cerrno>
#include <cstring>
#include <utility>

undo_result undo_list(game& g, const std::string& list_path, bool force, const hash_options& how) {
    undo_result r;
    const std::string& game_path = g.path();
    list_check c(false);
    c.middles = !force;
    c.notes = !force;
    if ((r.failed = read_list_file(list_path, g.length(), c))) {
        r.what = r.failed.no_memory() ? undo_outcome::no_memory : undo_outcome::list_unreadable;
        r.words = r.failed.no_memory() ? failure_words(r.failed) + "; nothing written" : list_failure_words(r.failed);
        return r;
    }
    if (c.refused()) {
        r.what = undo_outcome::refused;
        r.words = list_path + ": refused, nothing written: " + refusal_words(c.result(), g.length());
        return r;
    }
    if (c.records() == 0) {
        r.what = undo_outcome::no_records;
        r.words = list_path + ": " + no_records_words;
        return r;
    }
    // A record whose present value is no byte, or whose columns may be
    // shifted, does not say what the update replaced.
    if (std::string hiding = hiding_words(c, "which the update read as records"); !hiding.empty() && !force) {
        r.what = undo_outcome::unrestorable;
        r.words = list_path + ": refused, nothing written: " + hiding +
                  "; undoing it could write wrong bytes (restore GAME.BAK, or --force restores the present values "
                  "anyway)";
        return r;
    }
    // A made list's trailer is the proof of the result: a damaged one, or
    // one for files of another length, proves nothing.
    const list_proof& proof = c.proof();
    const list_trailer* t = proof.whole();
    if (!force) {
        std::string unproven;
        if (proof.damaged())
            unproven = proof.damage;
        else if (t && t->from_length != t->to_length)
            unproven = "its trailer gives two lengths, " + grouped(t->from_length) + " and " +
                       plural(t->to_length, "byte", "bytes") + ", but a list cannot change a file's length";
        else if (t && t->from_length != g.length())
            unproven = "its trailer is for files of " + plural(t->from_length, "byte", "bytes") + ", not " +
                       grouped(g.length());
        if (!unproven.empty()) {
            r.what = undo_outcome::unrestorable;
            // A damaged proof judges no GAME.BAK either: restore would refuse
            // it too, so the list itself is what to get again.
            r.words = list_path + ": refused, nothing written: " + unproven +
                      ", so the result cannot be compared with the file the list was made from; " +
                      (proof.damaged() ? "get the list again" : "restore GAME.BAK") +
                      ", or --force restores the records' present values without that proof";
            return r;
        }
    }
    file_bytes bytes(g.io());
    if (!c.compare(bytes, r.counts)) {
        r.what = undo_outcome::game_unreadable;
        r.failed = bytes.failed(game_path);
        r.words = failure_words(r.failed);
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
    // A forced undo compares nothing, and says so.
    if (t && !force) {
        sha256_hash h;
        std::uint64_t length = 0;
        if ((r.failed = hash_with(g.io(), &c.restore(), h, length, how))) {
            r.what = undo_outcome::game_unreadable;
            r.failed.path = game_path;
            r.words = failure_words(r.failed);
            return r;
        }
        if (length != t->from_length || h != t->from_sha) {
            r.what = undo_outcome::unrestorable;
            r.words = list_path + ": refused, nothing written: undone, " + game_path +
                      " would not be byte for byte the file this list was made from (it differs elsewhere, or the "
                      "list was made for another file); restore GAME.BAK, or --force restores the present values "
                      "anyway";
            return r;
        }
    }
    r.restored = k.already + k.middle + k.conflicts;
    // The words of success are made before the first write: once every byte
    // is on disk, a refused allocation must not turn the result into a
    // failure.
    std::string head = game_path + ": restored " + plural(r.restored, "byte", "bytes") + " from " + list_path;
    if (k.change + k.same) head += " (" + grouped(k.change + k.same) + " already held the present value)";
    std::string done = head;
    // With a trailer, the read-back below must show the file the list was
    // made from before these words are given.
    if (t && !force) done += "; it is byte for byte the file the list was made from";
    // Where the list carries a trailer, whole or damaged, a player may take
    // the result for proven.
    if (force && proof.kind != proof_kind::none)
        done += "; forced: the result was not compared with a digest";
    failure wrote = write_pending(g.io(), c.restore());
    bool ok = !wrote;
    wrote.path = game_path;
    if (wrote.no_memory()) {
        // Refused before the first write: the file is as it was.
        r.what = undo_outcome::no_memory;
        r.failed = wrote;
        r.words = "no memory to write " + game_path + "; nothing written";
        return r;
    }
    // Digests taken elsewhere now describe the file with these bytes in it.
    if (ok && how.whole) how.whole->wrote(c.restore());
    // The bytes must be in the file that the name gives, whole.
    bool same = !ok || g.io().still_named(game_path.c_str(), g.length());
    // A lock binds only the programs that ask for it: another one may have
    // written over the file meanwhile. Read back whole, it must be the file
    // the trailer names before the result is called that.
    bool read_back = true;
    failure reread;
    if (ok && same && t && !force) {
        sha256_hash h;
        std::uint64_t length = 0;
        if ((reread = hash_with(g.io(), nullptr, h, length, how))) reread.path = game_path;
        read_back = !reread;
        r.byte_for_byte = read_back && length == t->from_length && h == t->from_sha;
    }
    if (!g.close() && ok) {
        ok = false;
        wrote = {failure::step::write, errno, game_path};
    }
    if (!ok || !same) {
        r.what = undo_outcome::write_failed;
        r.failed = ok ? failure{failure::step::write, 0, game_path} : wrote;
        std::string what = !same ? "it was replaced or cut short by another program while it was written"
                                 : error_text(wrote.error);
        r.words = "writing " + game_path + " failed: " + what + "; " + game_path +
                  " may be partly restored: run the same undo again once the cause is fixed";
        return r;
    }
    if (!read_back || (t && !force && !r.byte_for_byte)) {
        r.what = read_back ? undo_outcome::changed_meanwhile : undo_outcome::game_unreadable;
        r.failed = reread;
        r.words = head + (read_back ? ", but read back it is not byte for byte the file the list was made from: "
                                      "another program wrote " + game_path + " meanwhile (copy nothing over it "
                                      "while a program runs); restore GAME.BAK"
                                    : ", but " + game_path + " cannot be read back to compare it with the file "
                                      "the list was made from: " + error_text(reread.error));
        return r;
    }
    r.words = std::move(done);
    return r;
}
