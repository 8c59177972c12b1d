#include "backup.h"

#include "failure_words.h"
#include "game.h"
#include "paths.h"
#include "platform.h"
#include "words.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr std::size_t block = std::size_t{1} << 16;

std::string name_of(const std::string& path) { return path.substr(folder_of(path).size()); }

// Whether name is that of a temporary file of path's: its name followed by
// ".tmp" (as earlier versions wrote it) or by "." and a number and ".tmp".
bool temp_of(const std::string& name, const std::string& path) {
    const std::string base = name_of(path) + ".";
    if (name.size() < base.size() + 3 || name.compare(0, base.size(), base) != 0 ||
        name.compare(name.size() - 3, 3, "tmp") != 0)
        return false;
    std::string middle = name.substr(base.size(), name.size() - base.size() - 3);
    if (middle.empty()) return true;
    if (middle.back() != '.' || middle.size() == 1) return false;
    for (std::size_t i = 0; i + 1 < middle.size(); ++i)
        if (middle[i] < '0' || middle[i] > '9') return false;
    return true;
}

// Removes the temporary files that runs cut short left beside path. Every
// run that writes one holds the lock this run holds now (a backup GAME.DAT's,
// a restore GAME.BAK's), so none of them is being written. The failure when
// one cannot be removed.
failure remove_leftovers(const std::string& path) {
    std::string dir = folder_of(path);
    std::error_code ec;
    std::vector<std::string> found;
    for (fs::directory_iterator it(dir.empty() ? "." : dir, ec), end; !ec && it != end; it.increment(ec))
        if (std::string name = it->path().filename().string(); temp_of(name, path)) found.push_back(dir + name);
    for (const std::string& tmp : found) {
        fs::remove(tmp, ec);
        if (ec) return {failure::step::remove, ec.default_error_condition().value(), tmp};
    }
    return {};
}

// A temporary file of this run's own beside path, opened in to: its name
// followed by ".N.tmp", N the first number free, made new so that no other
// run shares it. The failure when none can be made.
failure create_temp(const std::string& path, opened_file& to, std::string& tmp) {
    for (int n = 1; n < 1000; ++n) {
        tmp = temp_path_of(path, n);
        failure made = to.create(tmp, file_role::copy);
        if (!made || made.error != EEXIST) return made;
    }
    return {failure::step::create, EEXIST, tmp};
}

// Renames from to to, replacing to when replace; the rename itself forced
// to disk. failed_folder is set when the rename was made but its folder
// could not be forced to disk (errno then says why).
bool rename_to(const std::string& from, const std::string& to, bool replace, bool& failed_folder) {
    failed_folder = false;
#ifdef _WIN32
    DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExA(from.c_str(), to.c_str(), how)) {
        errno = GetLastError() == ERROR_ALREADY_EXISTS || GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return false;
    }
    return true;
#else
    if (!replace) {
        // A name that another program gives meanwhile is never taken over:
        // a second name made for the file fails if one is there, and the
        // first is then dropped. Where the file system has no such names,
        // the rename below, after the caller's look, is the last resort.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            failed_folder = !force_folder(folder_of(to).c_str());
            return true;
        }
        if (errno == EEXIST) return false;
        // (Node's files, for one, have no second names: the look comes
        // right before the rename then.)
        if (something_at(to)) {
            errno = EEXIST;
            return false;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name is written to disk with its folder.
    failed_folder = !force_folder(folder_of(to).c_str());
    return true;
#endif
}

// Copies the open from, from its start, to a temporary file of this run's
// own beside target (tmp says which), forced to disk, and gives the
// SHA-256 of what it copied; want: the bytes expected. Temporary files left
// by runs cut short are removed first; step is told of each step. The
// failure, if any; the file this run made is then removed.
failure copy_to_temp(game_file& from, std::uint64_t want, const std::string& from_name, const std::string& target,
                     std::string& tmp, sha256_hash& copied, backup_step step) {
    auto seen = [step](const char* what) {
        if (step) step(what);
    };
    if (failure left = remove_leftovers(target)) return left;
    opened_file to;
    if (failure made = create_temp(target, to, tmp)) return made;
    seen("created");
    auto fail = [&](failure::step what, const std::string& path) {
        failure f{what, what == failure::step::changed || what == failure::step::hash ? 0 : errno, path};
        to.close();
        std::error_code ec;
        fs::remove(tmp, ec);
        return f;
    };
    game_file& out = to.io();
    sha256 h;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[block]);
    std::uint64_t done = 0;
    for (std::size_t n = 0;;) {
        if (!read_upto(from, done, buf.get(), block, n))
            return fail(failure::step::read, from_name);
        if (n == 0) break;
        if (!write_at(out, done, buf.get(), n))
            return fail(failure::step::write, tmp);
        h.update(buf.get(), n);
        done += n;
        seen("written");
    }
    // A file that changed its length meanwhile is not copied whole.
    if (done != want) return fail(failure::step::changed, from_name);
    if (!h.finish(copied)) return fail(failure::step::hash, from_name);
    if (!out.force()) return fail(failure::step::sync, tmp);
    seen("forced");
    if (!to.close()) return fail(failure::step::close, tmp);
    seen("closed");
    return {};
}

void drop(const std::string& tmp) {
    std::error_code ec;
    fs::remove(tmp, ec);
}

}  // namespace

backup_result make_backup(game& g, const std::string& bak_path, const list_proof& proof, bool anyway,
                          const backup_watch& watch) {
    auto step = [&](const char* what) {
        if (watch.step) watch.step(what);
    };
    backup_result r;
    const std::string& game_path = g.path();
    if (proof.damaged() && !anyway) {
        r.what = backup_outcome::unproven;
        r.words = proves_nothing(proof) + "; no backup is made and nothing is changed (get the list again, or "
                                          "backup --anyway makes or keeps " + bak_path + " by its length alone)";
        return r;
    }
    const list_trailer* t = proof.whole();
    r.found = judge_backup_file(bak_path, g.length(), t, game_path, watch.progress);
    if (r.found.v == backup_verdict::same_file) {
        r.what = backup_outcome::not_a_backup;
        r.words = backup_words(r.found, bak_path, game_path) + "; no backup is made: remove " + bak_path +
                  " (only the link, not " + game_path + ") and run again to make one";
        return r;
    }
    if (is_backup(r.found.v)) {
        // Its name forced to disk as a new one's is: a run whose folder could
        // not be forced is made good by the next.
        if (!force_folder(folder_of(bak_path).c_str())) {
            r.failed = {failure::step::sync, errno, folder_of(bak_path).empty() ? "." : folder_of(bak_path)};
            r.what = backup_outcome::failed;
            r.words = bak_path + " is a backup of " + game_path + ", but its folder could not be written to disk (" +
                      std::strerror(r.failed.error) + "): after a power cut it may be gone; run backup again";
            return r;
        }
        r.what = backup_outcome::kept;
        r.words = backup_words(r.found, bak_path, game_path) + "; it is kept as the backup" + not_compared(proof);
        // The original of a GAME.DAT since cut short: the one copy to go back to.
        if (r.found.v == backup_verdict::list_from && r.found.length != g.length())
            r.words += " (" + game_path + " is not whole: zelvik-list restore puts " + bak_path + " back)";
        return r;
    }
    if (r.found.v == backup_verdict::unreadable) {
        r.what = backup_outcome::failed;
        r.words = backup_words(r.found, bak_path, game_path) + "; no backup is made";
        return r;
    }
    if (r.found.v != backup_verdict::absent) {
        r.what = backup_outcome::not_a_backup;
        r.words = backup_words(r.found, bak_path, game_path) + "; it is left as it is and no backup is made: ";
        // Beside a GAME.DAT that has no release's length (cut short?), a
        // GAME.BAK of a release's may be the one good copy: never sent away.
        if (r.found.v == backup_verdict::other_release && !g.rel())
            r.words += "keep it, as " + game_path + " may be cut short: with " + r.found.rel->list +
                       " beside it zelvik-list restore can prove " + bak_path +
                       " the original and put it back (restore --anyway puts it back unproven)";
        else
            r.words += "move it out of the folder or rename it, then run again";
        return r;
    }
    // A GAME.DAT that has not the length of the file the list was made from
    // (cut short, or another file): a copy of it is no backup of that file.
    if (t && t->from_length == t->to_length && g.length() != t->from_length) {
        r.what = backup_outcome::not_a_backup;
        r.words = "no backup is made: " + game_path + " has " + plural(g.length(), "byte", "bytes") + ", but " +
                  proof.list + " was made from a file of " + grouped(t->from_length) +
                  ", so a copy of it would be no backup of that file (zelvik-list check " + proof.list + " tells what " +
                  game_path + " is)";
        return r;
    }
    std::string tmp;
    sha256_hash copied;
    if ((r.failed = copy_to_temp(g.io(), g.length(), game_path, bak_path, tmp, copied, watch.step))) {
        r.what = backup_outcome::failed;
        r.words = "cannot make " + bak_path + ": " + failure_words(r.failed) + "; no backup is made";
        return r;
    }
    // The copy is what was read; GAME.DAT read once more must give it
    // again, or another program wrote GAME.DAT while it was copied and the
    // copy may hold parts of two files.
    sha256_hash again;
    std::uint64_t again_length = 0;
    if (failure f = hash_with(g.io(), nullptr, again, again_length, {nullptr, watch.progress})) {
        drop(tmp);
        r.failed = f;
        r.failed.path = game_path;
        r.what = backup_outcome::failed;
        r.words = "cannot make " + bak_path + ": " + failure_words(r.failed) + "; no backup is made";
        return r;
    }
    if (again_length != g.length() || again != copied) {
        drop(tmp);
        r.failed = {failure::step::changed, 0, game_path};
        r.what = backup_outcome::failed;
        r.words = game_path + " changed while it was copied (another program wrote it): nothing was kept and no "
                              "backup is made; run backup again once nothing else writes " + game_path;
        return r;
    }
    step("compared");
    // Not over a file that another program put there meanwhile.
    bool taken = something_at(bak_path);
    step("looked");
    bool folder_failed = false;
    if (taken || !rename_to(tmp, bak_path, false, folder_failed)) {
        // The rename's own error, taken before another call can change it.
        int e = errno;
        if (taken || something_at(bak_path)) e = EEXIST;
        r.failed = {failure::step::rename, e, tmp};
        drop(tmp);
        r.what = backup_outcome::failed;
        r.words = "cannot make " + bak_path + ": " +
                  (e == EEXIST ? "another program made one meanwhile" : std::string(std::strerror(e))) +
                  "; no backup is made";
        return r;
    }
    step("renamed");
    r.words = "made " + bak_path + ", a whole copy of " + game_path + " (" + plural(g.length(), "byte", "bytes") + ")" +
              not_compared(proof);
    // The copy judged as a GAME.BAK found would be, by the list's trailer.
    if (t) {
        backup_report copy = judge_backup_length(g.length(), g.length(), t);
        if (backup_needs_digest(copy, t)) judge_backup_digest(copy, *t, copied);
        r.words += copy.v == backup_verdict::list_from
                       ? "; it is byte for byte the file " + proof.list + " was made from"
                       : "; by " + proof.list + ", " + backup_words(copy, bak_path, game_path) +
                             " (restore puts it back only with --anyway)";
    }
    if (folder_failed) {
        // Whole under its name, but the name may not survive a power cut.
        r.failed = {failure::step::sync, errno, folder_of(bak_path).empty() ? "." : folder_of(bak_path)};
        r.what = backup_outcome::failed;
        r.words = bak_path + " is a whole copy of " + game_path + ", but its folder could not be written to disk (" +
                  std::strerror(r.failed.error) + "): after a power cut it may be gone; run backup again";
        return r;
    }
    r.what = backup_outcome::made;
    return r;
}

restore_result restore_backup(const std::string& game_path, const std::string& bak_path, const list_proof& proof,
                              bool anyway, const backup_watch& watch) {
    auto step = [&](const char* what) {
        if (watch.step) watch.step(what);
    };
    restore_result r;
    if (proof.damaged() && !anyway) {
        r.what = restore_outcome::unproven;
        r.words = proves_nothing(proof) + "; nothing is restored and " + game_path + " is unchanged (get the list "
                                          "again, or restore --anyway puts " + bak_path + " back without that proof)";
        return r;
    }
    const list_trailer* t = proof.whole();
    // GAME.DAT is replaced where it is: through a link, the file it names.
    std::string target = game_path;
#ifndef _WIN32
    std::error_code lec;
    if (fs::is_symlink(game_path, lec)) {
        fs::path real = fs::canonical(game_path, lec);
        if (!lec) target = real.string();
    }
#endif
    // GAME.BAK is held for the whole run: a second restore waits for this
    // one to end, so that no two write beside GAME.DAT at once.
    // (Not where it is GAME.DAT itself, whose lock this run takes next.)
    opened_file bak;
    const failure bak_opened = bak.open(bak_path, false, file_role::backup);
    std::error_code same_ec;
    if (!bak_opened && !fs::equivalent(bak_path, game_path, same_ec)) bak.io().lock(true);
    game g;
    // Without GAME.DAT, only a GAME.BAK that the list proves to be the file
    // it was made from is put back: nothing else says it is this game's.
    const bool missing = !something_at(game_path);
    if (missing) {
        r.found = judge_backup_file(bak_path, 0, t, "", watch.progress);
        if (r.found.v != backup_verdict::list_from) {
            failure opened = g.open(game_path, true);
            r.what = restore_outcome::no_game;
            r.words = game_failure_words(opened) + "; nothing is restored (where " + game_path + " is missing, only a " + bak_path +
                      " that a made list proves to be the file it was made from is put back: name that list, or "
                      "put " + game_path + " back in the folder)";
            return r;
        }
    } else {
        if (failure opened = g.open(game_path, true)) {
            r.what = restore_outcome::no_game;
            r.words = game_failure_words(opened) + "; nothing is restored";
            return r;
        }
        r.found = judge_backup_file(bak_path, g.length(), t, game_path, watch.progress);
    }
    const std::string words = backup_words(r.found, bak_path, game_path);
    if (r.found.v == backup_verdict::absent || r.found.v == backup_verdict::unreadable) {
        r.what = restore_outcome::no_backup;
        r.words = words + ": nothing is restored and " + game_path + " is unchanged";
        return r;
    }
    // A file is not put back over itself: that would say restored of a
    // GAME.DAT left as it is; nor is an empty one, a copy of nothing.
    if (r.found.v == backup_verdict::same_file || r.found.v == backup_verdict::empty) {
        r.what = restore_outcome::not_a_backup;
        r.words = words + "; nothing is restored and " + game_path + " is unchanged (not even restore --anyway puts " +
                  (r.found.v == backup_verdict::empty ? "an empty file over it)" : "a file back over itself)");
        return r;
    }
    if (!is_backup(r.found.v) && !anyway) {
        r.what = restore_outcome::not_a_backup;
        r.words = words + "; " + game_path + " is unchanged (restore --anyway puts it back all the same)";
        return r;
    }
    std::string tmp = temp_path_of(target, 1);
    auto failed = [&](const std::string& why) {
        r.what = restore_outcome::failed;
        r.words = "cannot restore " + game_path + " from " + bak_path + ": " + why + "; " + game_path + " is unchanged";
        return r;
    };
    if (bak_opened) {
        r.failed = bak_opened;
        return failed(failure_words(r.failed));
    }
    game_file& from = bak.io();
    sha256_hash copied;
    if ((r.failed = copy_to_temp(from, r.found.length, bak_path, target, tmp, copied, watch.step)))
        return failed(failure_words(r.failed));
    // The copy must be GAME.BAK as it was judged: the file the list was
    // made from where its digest judged it, and GAME.BAK read once more in
    // every case, or another program wrote it while it was copied.
    sha256_hash again;
    std::uint64_t again_length = 0;
    if ((r.failed = hash_with(from, nullptr, again, again_length, {nullptr, watch.progress}))) {
        drop(tmp);
        r.failed.path = bak_path;
        return failed(failure_words(r.failed));
    }
    if (again_length != r.found.length || again != copied ||
        (r.found.v == backup_verdict::list_from && t && copied != t->from_sha)) {
        drop(tmp);
        r.failed = {failure::step::changed, 0, bak_path};
        return failed(bak_path + " changed while it was copied (another program wrote it)");
    }
    step("compared");
    std::error_code ec;
    fs::permissions(tmp, fs::status(missing ? bak_path : target, ec).permissions(), ec);
#ifdef _WIN32
    // Windows renames over no open file: GAME.DAT's lock is let go here
    // (GAME.BAK's is kept).
    if (!missing) g.close();
#endif
    if (missing ? something_at(game_path) : !something_at(game_path)) {
        drop(tmp);
        r.what = missing ? restore_outcome::failed : restore_outcome::no_game;
        r.words = missing ? "cannot restore " + game_path + " from " + bak_path +
                                ": another program put a file under that name meanwhile; it is left as it is"
                          : game_path + " is no longer in this folder (another program moved it meanwhile): "
                                        "nothing is restored";
        return r;
    }
    bool folder_failed = false;
    if (!rename_to(tmp, target, !missing, folder_failed)) {
        r.failed = {failure::step::rename, errno, tmp};
        drop(tmp);
        return failed("cannot rename " + tmp + " to " + target + ": " + std::strerror(r.failed.error));
    }
    step("renamed");
    r.words = game_path + " is restored from " + bak_path + (is_backup(r.found.v) ? ": " : " anyway: ") + words;
    if (missing)
        r.words += " (there was no " + game_path + ")";
    else if (r.found.v == backup_verdict::list_from && r.found.game_length != r.found.length)
        r.words += " (" + game_path + " was not whole: it had " + plural(r.found.game_length, "byte", "bytes") + ")";
    r.words += not_compared(proof);
    if (folder_failed) {
        r.failed = {failure::step::sync, errno, folder_of(target).empty() ? "." : folder_of(target)};
        r.what = restore_outcome::failed;
        r.words = game_path + " is restored whole from " + bak_path + ", but its folder could not be written to disk (" +
                  std::strerror(r.failed.error) + "): after a power cut the old " + game_path +
                  " may be back; run restore again";
        return r;
    }
    r.what = restore_outcome::restored;
    return r;
}
