// Runs a fuzz target over the files of its corpus without libFuzzer, so that
// the normal test run replays every input that was ever found or seeded.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target may judge what the whole corpus covered; nonzero fails the replay.
extern "C" int zelvik_replay_report() __attribute__((weak));

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    int files = 0;
    for (int i = 1; i < argc; ++i) {
        fs::path arg = argv[i];
        for (auto it = fs::recursive_directory_iterator(arg); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file()) continue;
            std::ifstream f(it->path(), std::ios::binary);
            std::string bytes{std::istreambuf_iterator<char>(f), {}};
            LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            ++files;
        }
    }
    std::printf("replayed %d inputs\n", files);
    if (files == 0) return 1;
    return zelvik_replay_report ? zelvik_replay_report() : 0;
}
