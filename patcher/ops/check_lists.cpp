#include "check_lists.h"

lists_checked check_lists(game& g, const std::vector<std::string>& lists, const hash_options& how,
                          const list_seen& seen) {
    lists_checked out;
    // Room made before the first verdict, so that no refusal follows one.
    out.fitting.reserve(lists.size());
    for (const std::string& l : lists) {
        check_report r = check_list(l, g, how);
        if (r.failed) {
            seen(l, nullptr, r.failed);
            out.file_problem = true;
            if (r.failed.no_memory()) {
                out.failed = r.failed;
                break;
            }
            continue;
        }
        seen(l, &r, r.failed);
        if (is_fit(r.v)) out.fitting.push_back(l);
        if (r.v == verdict::refused) out.file_problem = true;
    }
    return out;
}

std::vector<std::string> fitting_lines(const std::vector<std::string>& fitting, const std::string& game_path) {
    if (fitting.empty()) return {"none of the lists fits " + game_path};
    std::vector<std::string> lines;
    for (const std::string& l : fitting) lines.push_back(l + " fits " + game_path);
    return lines;
}
