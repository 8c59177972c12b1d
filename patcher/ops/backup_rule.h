// GAME.BAK, the copy of GAME.DAT that a player can go back to: the one rule
// for what a file found under that name is, the names of the files, and
// which list judges it. The steps that make it and put it back are
// backup.h's.
//
// The rule: a GAME.BAK is a backup of GAME.DAT when it has GAME.DAT's
// length and, where the list has a made list's trailer, its SHA-256 is the
// one of the file that list was made from. Anything else is named for what
// it is (another length, another release's length, not the file the list
// was made from) and is neither kept as the backup nor restored unless the
// player says so. A GAME.BAK that is GAME.DAT itself (a hard link to it,
// or a symbolic link) is no copy at all: it is never kept nor restored,
// whatever the player says.
//
// Where the list has a trailer and GAME.BAK has the length and SHA-256 of
// the file the list was made from, GAME.BAK is that file whatever GAME.DAT
// is now: a GAME.DAT cut short (or gone) is restored from it.
//
// The judging is apart from the file steps: it takes lengths and a digest,
// so that a caller without these files (the page) judges by the same rule.
#ifndef ZELVIK_BACKUP_RULE_H
#define ZELVIK_BACKUP_RULE_H

#include "failure.h"
#include "check.h"
#include "digest.h"
#include "game_file.h"
#include "hash.h"
#include "releases.h"
#include "trailer.h"

#include <cstdint>
#include <string>

// What a file found as GAME.BAK is.
enum class backup_verdict {
    absent,         // there is no GAME.BAK
    backup,         // GAME.DAT's length; no trailer to say more
    list_from,      // byte for byte the file this list was made from
    other_length,   // another length than GAME.DAT's, and no release's
    other_release,  // the length of another release's GAME.DAT
    not_list_from,  // GAME.DAT's length, but not the file this list was made from
    list_to,        // GAME.DAT's length, but the file this list makes: an updated copy
    unreadable,     // there, but it cannot be opened or read
    same_file,      // GAME.DAT itself under another name (a link to it): no copy
    empty,          // 0 bytes: a copy of nothing, never kept nor restored
    not_its_length, // neither GAME.DAT's length nor the trailer's, where GAME.DAT is not of the trailer's
                    // length either (cut short): no copy of the file the list was made from
};

// The verdict's name, for a program that reads it as data.
constexpr const char* backup_verdict_name(backup_verdict v) {
    switch (v) {
        case backup_verdict::absent: return "absent";
        case backup_verdict::backup: return "backup";
        case backup_verdict::list_from: return "list_from";
        case backup_verdict::other_length: return "other_length";
        case backup_verdict::other_release: return "other_release";
        case backup_verdict::not_list_from: return "not_list_from";
        case backup_verdict::list_to: return "list_to";
        case backup_verdict::unreadable: return "unreadable";
        case backup_verdict::same_file: return "same_file";
        case backup_verdict::empty: return "empty";
        case backup_verdict::not_its_length: return "not_its_length";
    }
    return "";
}

// Whether GAME.BAK may be kept as the backup and restored without asking.
constexpr bool is_backup(backup_verdict v) { return v == backup_verdict::backup || v == backup_verdict::list_from; }

// What is known of a GAME.BAK: the verdict and the figures its words give.
struct backup_report {
    backup_verdict v = backup_verdict::absent;
    std::uint64_t length = 0;       // GAME.BAK's
    std::uint64_t game_length = 0;  // GAME.DAT's
    const release* rel = nullptr;   // the release of GAME.BAK's length, if any
    std::uint64_t list_length = 0;  // the length of the file the list was made from, with a trailer
    failure failed;                 // for unreadable: what failed
};

// --- judging, on figures and bytes ---

// The verdict from the lengths alone. t: the list's trailer, null without
// one. Where the lengths agree and t is given, the verdict is backup until
// judge_backup_digest has seen the digest (backup_needs_digest says so).
// Another length than GAME.DAT's that is the trailer's from length waits
// for the digest too: it may prove GAME.BAK the original of a GAME.DAT
// since cut short. Where GAME.DAT has not the trailer's length, the trailer
// decides: a GAME.BAK of neither that length nor GAME.DAT's, or of GAME.DAT's
// (a copy of the file cut short), is no copy of the file the list was made
// from.
backup_report judge_backup_length(std::uint64_t bak_length, std::uint64_t game_length, const list_trailer* t);
bool backup_needs_digest(const backup_report& r, const list_trailer* t);
// Completes a verdict of backup (or of another length that is the
// trailer's from length) with the SHA-256 of GAME.BAK's bytes.
void judge_backup_digest(backup_report& r, const list_trailer& t, const sha256_hash& bak_sha);

// The whole rule on the open GAME.BAK bak: its length and, where the
// verdict waits for it, the SHA-256 of its bytes (progress told how far that
// has come). Unreadable, with what failed (of no path), when it cannot be
// measured or read.
backup_report judge_backup(game_file& bak, std::uint64_t game_length, const list_trailer* t,
                           hash_progress progress = nullptr);

// What GAME.BAK is, in words, naming the files as given:
// "GAME.BAK is byte for byte the file this list was made from".
std::string backup_words(const backup_report& r, const std::string& bak_name, const std::string& game_name);

// --- the files ---

// The backup's name beside the game's file: its extension made ".bak", in
// the case of the name ("game.dat" -> "game.bak", "GAME.DAT" -> "GAME.BAK").
std::string backup_path_of(const std::string& game_path);
// The temporary name a file is written under before it takes its name:
// the page's, which one tab writes at a time ("GAME.BAK.tmp"); and the n-th
// of the console programs' ("game.bak.1.tmp"), each run writing one of its
// own, made new. Both are leftovers to a run that finds them under its lock.
std::string temp_path_of(const std::string& path);
std::string temp_path_of(const std::string& path, int n);

// Judges the file at bak_path, opened as GAME.BAK, against GAME.DAT's
// length and the trailer: absent when there is no such file; same_file when
// game_path is given ("" where there is no GAME.DAT) and it names that very
// file.
backup_report judge_backup_file(const std::string& bak_path, std::uint64_t game_length, const list_trailer* t,
                                const std::string& game_path, hash_progress progress = nullptr);

// A damaged proof in words, naming its list: "changes.118 proves nothing:
// its trailer ... does not parse"; and what a step taken anyway beside it
// adds to its words ("" beside any other proof).
std::string proves_nothing(const list_proof& p);
std::string not_compared(const list_proof& p);

// The list whose proof judges GAME.BAK beside GAME.DAT at game_path: the
// one named, when one is; else the one zelvik-update reads for GAME.DAT's
// release, when it is there; else, where GAME.DAT's length names no release
// (it may be cut short) or GAME.DAT is missing, the list of the release that
// GAME.BAK's length names, when it is there; where neither length names
// one, the one list of a release beside GAME.DAT, when there is just one.
// "" when there is none.
std::string judging_list(const std::string& game_path, const std::string& bak_path, const std::string& named);
// What a caller knows of the lists beside GAME.DAT, for judging_list: the
// list an update goes on with although the check advised against it
// (anyway), the list a step names (an undo's, a restore's), and the list
// the caller's last update ran. "" for each it does not know.
struct known_lists {
    std::string anyway;
    std::string named;
    std::string updated;
};

// The same from the lengths: GAME.DAT's (null release: none, or missing)
// and GAME.BAK's (0: none), as the page knows them, and from what the page
// knows of the lists: the one run anyway, else the one named, else the one
// its last update ran, when any is known; else the rule above.
std::string judging_list(const std::string& game_path, const release* game_rel, std::uint64_t bak_length,
                         const known_lists& known);

// What the list at path proves, for judging GAME.BAK: read to its end
// whatever GAME.DAT's length (a GAME.DAT cut short refuses no offset of it
// here). A list that cannot be opened or read to its end gives no proof,
// nor one that memory was refused for: the failure says why. One the
// updater refuses for the width of its first offset word is read only up
// to there, and proves nothing.
failure read_proof(const std::string& path, list_proof& out);

// What the list that judges GAME.BAK beside GAME.DAT at game_path proves
// (judging_list's, the list named when one is): none where no list judges
// it. failed: the list could not be opened or read to its end (then it
// proves none), or memory was refused. The second form takes the lengths
// and what is known of the lists, as the page knows them.
struct backup_proof {
    list_proof proof;
    failure failed;
};
backup_proof proof_for_backup(const std::string& game_path, const std::string& named);
backup_proof proof_for_backup(const std::string& game_path, const release* game_rel, std::uint64_t bak_length,
                              const known_lists& known);

// What is found as GAME.BAK beside GAME.DAT at game_path, of game_length
// bytes, as a restore without a list named would judge it: nothing there;
// or a damaged proof, which judges nothing (unproven); or the verdict
// (progress told how far a hash of it has come). A judging list that cannot
// be read judges it as no list would; failed: memory was refused.
struct backup_beside {
    bool there = false;
    bool unproven = false;
    backup_report found;
    failure failed;
};
backup_beside judge_backup_beside(const std::string& game_path, std::uint64_t game_length,
                                  hash_progress progress = nullptr);
// Its name, for a program that reads it as data: "unproven" or the verdict's.
inline const char* backup_beside_name(const backup_beside& b) {
    return b.unproven ? "unproven" : backup_verdict_name(b.found.v);
}

#endif
