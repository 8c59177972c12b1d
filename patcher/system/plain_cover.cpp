// The cover of a program that puts nothing over its files. Alone in its
// object: a program linked with a cover of its own before the library
// (the fault programs, tests/faults/faulty_file.cpp) never pulls this one in.
#include "game_file.h"

game_file& covered(game_file& real, file_role) { return real; }
