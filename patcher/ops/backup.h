// GAME.BAK made and put back, each whole or not at all, by the rule of
// backup_rule.h.
//
// The steps: a copy is written under a temporary name (the name with
// ".N.tmp" after it), forced to disk, compared with the file it copies once
// more, and only then renamed to its own name, so that a run cut short at
// any moment leaves either no GAME.BAK or a whole one, and GAME.DAT either
// as it was or wholly restored. A temporary file left by such a run is
// removed by the next one, never restored. GAME.DAT, GAME.BAK and the copy
// are each reached as a game_file, as the file they are.
#ifndef ZELVIK_BACKUP_H
#define ZELVIK_BACKUP_H

#include "backup_rule.h"
#include "failure.h"
#include "hash.h"

#include <string>

class game;

// Called after each step of a backup or restore (the temporary file made,
// each block written, forced, closed, compared with its source, the target's
// name looked for, renamed), with the step's name. Tests stop the process
// there, or hold it while another runs.
using backup_step = void (*)(const char* what);

// Who a backup or a restore tells of its doings: each step (null: nobody),
// and how far a long hash of GAME.DAT or GAME.BAK has come (null: nobody).
// Both files are read whole here, never taken from digests given elsewhere.
struct backup_watch {
    backup_step step = nullptr;
    hash_progress progress = nullptr;
};

enum class backup_outcome {
    made,          // a whole copy of GAME.DAT is now GAME.BAK
    kept,          // GAME.BAK was a backup already and is kept
    not_a_backup,  // GAME.BAK is something else: left as it is, no backup made
    unproven,      // the list's proof is damaged: nothing judged, nothing made
    failed,        // the copy could not be made: no GAME.BAK, GAME.DAT unchanged
};

struct backup_result {
    backup_outcome what = backup_outcome::failed;
    backup_report found;  // what GAME.BAK was before
    // What happened, in words, naming the files as given.
    std::string words;
    failure failed;  // for failed: what failed
};

// Makes GAME.BAK at bak_path from the open GAME.DAT g, unless a backup is
// there already. proof: what the list beside it proves (none without a
// list). A damaged proof judges nothing: no backup is made nor kept,
// unless anyway, which judges GAME.BAK by its length alone and says so.
backup_result make_backup(game& g, const std::string& bak_path, const list_proof& proof, bool anyway,
                          const backup_watch& watch = {});

enum class restore_outcome {
    restored,      // GAME.DAT is now a whole copy of GAME.BAK
    not_a_backup,  // GAME.BAK is not a backup, and anyway was not given
    unproven,      // the list's proof is damaged, and anyway was not given
    no_backup,     // there is no GAME.BAK (or it cannot be read)
    no_game,       // GAME.DAT is not there (or cannot be opened), and nothing
                   // proves GAME.BAK to be its original
    failed,        // the copy could not be made: GAME.DAT unchanged
};

struct restore_result {
    restore_outcome what = restore_outcome::failed;
    backup_report found;
    std::string words;
    failure failed;  // for failed: what failed
};

// Puts GAME.BAK at bak_path back as GAME.DAT at game_path: written under a
// temporary name beside GAME.DAT, forced to disk and renamed over it. Only
// a backup is restored, unless anyway (never GAME.DAT itself under another
// name); a damaged proof restores nothing unless anyway. Where GAME.DAT is
// not there, only a GAME.BAK that the proof's trailer shows to be the file
// the list was made from is put back, under GAME.DAT's name.
restore_result restore_backup(const std::string& game_path, const std::string& bak_path, const list_proof& proof,
                              bool anyway, const backup_watch& watch = {});

#endif
