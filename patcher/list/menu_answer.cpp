#include "menu_answer.h"

#include "strng.h"

const release* read_menu_answer(std::istream& in) {
    strng h;
    in >> h;
    return release_by_choice(h.val());
}
