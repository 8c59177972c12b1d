// What the suites of zelvik-list backup and restore share: the program run
// in a game folder, whether the fault shim fits this build, and the names
// a run may leave there.
#ifndef ZELVIK_TESTS_BACKUP_RUNS_H
#define ZELVIK_TESTS_BACKUP_RUNS_H

#include "sandbox.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

inline std::vector<std::string> list_command() { return command_from("ZELVIK_LIST", ZELVIK_LIST_PATH); }

inline outcome list(const sandbox& box, const std::vector<std::string>& args,
                    const std::vector<std::pair<std::string, std::string>>& env = {}) {
    return box.run_program(list_command(), nullptr, args, false, env, true);
}

inline bool shim_fits() { return !std::getenv("ZELVIK_LIST") && !sanitized; }

inline bool there(const sandbox& box, const std::string& name) {
    std::error_code ec;
    return fs::symlink_status(box.game / name, ec).type() != fs::file_type::not_found;
}

// The temporary files in the game's folder, by name ("" when none).
inline std::string temps(const sandbox& box) {
    std::string names;
    for (const auto& e : fs::directory_iterator(box.game))
        if (e.path().extension() == ".tmp") {
            if (!names.empty()) names += ' ';
            names += e.path().filename().string();
        }
    return names;
}

#endif
