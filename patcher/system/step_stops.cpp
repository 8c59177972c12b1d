#include "step_stops.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#elif defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <unistd.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace {

bool there(const char* name) {
#ifdef _WIN32
    return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
#else
    return access(name, F_OK) == 0;
#endif
}

}  // namespace

void end_as_killed() {
    std::fflush(nullptr);
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 137);
#elif defined(__EMSCRIPTEN__)
    // Under Node the files are the real ones, written as the calls return.
    EM_ASM({ if (typeof process !== 'undefined') process.exit(137); });
#else
    std::raise(SIGKILL);
#endif
}

void wait_for_file(const char* mark, const char* go) {
    std::fflush(nullptr);
    if (std::FILE* f = std::fopen(mark, "wb")) std::fclose(f);
    while (!there(go)) {
#ifdef _WIN32
        Sleep(5);
#elif defined(__EMSCRIPTEN__)
        EM_ASM({ Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 5); });
#else
        usleep(5000);
#endif
    }
}

void step_stops::reached() {
    ++done;
    if (done == pause_at) wait_for_file("paused", "go");
    if (done == stop_at) end_as_killed();
}
