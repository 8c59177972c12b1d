// The sandbox of the end-to-end tests: a fresh temporary directory with a
// game directory inside, in which a program is run as a user runs it, with
// its standard output, standard error, exit status and peak memory kept.
#ifndef ZELVIK_TESTS_SANDBOX_H
#define ZELVIK_TESTS_SANDBOX_H

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

#ifdef ZELVIK_SANITIZED
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif

inline constexpr std::int64_t len107 = 1206037, len118 = 1212321, len119 = 1212837;

// The bytes of a fresh game.dat: a pattern in which every change shows.
inline unsigned char pattern(std::uint64_t i) { return static_cast<unsigned char>(i * 31 + 7); }

// The command that starts a program: the words of the variable env (split
// at spaces, for example "wine /path/zelvik-update.exe"), or else built.
inline std::vector<std::string> command_from(const char* env, const char* built) {
    std::vector<std::string> cmd;
    if (const char* v = std::getenv(env); v && *v) {
        std::istringstream words(v);
        for (std::string w; words >> w;) cmd.push_back(w);
    } else {
        cmd.push_back(built);
    }
    return cmd;
}

inline std::vector<std::string> program_command() { return command_from("ZELVIK_UPDATE", ZELVIK_UPDATE_PATH); }

// Whether a command starts a Windows build (run under Wine, say): its file
// names are not case-sensitive, and its standard output, a text stream,
// ends lines with CR LF.
inline bool windows_command(const std::vector<std::string>& cmd) {
    std::string last = cmd.back();
    for (auto& c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return last.ends_with(".exe") || last.ends_with(".cmd");
}

inline bool windows_program() { return windows_command(program_command()); }

// Whether a command starts the WebAssembly build under Node.
inline bool node_command(const std::vector<std::string>& cmd) {
    return cmd.size() > 1 && fs::path(cmd[0]).filename() == "node";
}

inline std::string without_cr_before_lf(std::string s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
    return out;
}

struct change {
    std::uint64_t pos;
    unsigned char val;
};

// The bytes of a game.dat of the given length: the pattern with the changes.
inline std::string dat_with(std::int64_t length, const std::vector<change>& changes) {
    std::string want(static_cast<std::size_t>(length), '\0');
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>(pattern(i));
    for (auto& c : changes) want[c.pos] = static_cast<char>(c.val);
    return want;
}

struct outcome {
    std::string out;
    int status;
    long peak_kib;    // the program's peak resident memory
    std::string err;  // standard error
};

// A temporary directory with a game directory inside; removed at the end.
class sandbox {
  public:
    sandbox() {
        std::string tmpl = (fs::temp_directory_path() / "zelvik-e2e-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        root = tmpl;
        game = root / "game";
        fs::create_directory(game);
    }
    ~sandbox() {
        std::error_code ec;
        fs::permissions(game, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root, ec);
    }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(game / name, std::ios::binary) << bytes;
    }

    void make_dat(std::int64_t length) const { write("game.dat", dat_with(length, {})); }

    std::string read(const std::string& name) const {
        std::ifstream f(game / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // Runs the updater in the game directory. input null: standard input
    // is empty. as_nobody: run without root's right to write any file.
    // env: variables set for the program only.
    outcome run(const char* input, const std::vector<std::string>& args = {},
                bool as_nobody = false,
                const std::vector<std::pair<std::string, std::string>>& env = {}) const {
        return run_program(program_command(), input, args, as_nobody, env);
    }

    // Runs the program that program starts, the same way. Standard output is
    // kept as written, but for CR LF from a Windows build when text is true.
    // Under Wine a start can fail before the program runs at all, when
    // Wine's loader is starved on a busy machine ("Application could not be
    // started ... ShellExecuteEx failed"): nothing of the program ran and
    // no file was touched, so it is started again, up to three times.
    outcome run_program(const std::vector<std::string>& program, const char* input,
                        const std::vector<std::string>& args = {}, bool as_nobody = false,
                        const std::vector<std::pair<std::string, std::string>>& env = {},
                        bool text = true) const {
        const bool windows = windows_command(program);
        for (int attempt = 1;; ++attempt) {
            outcome r = run_once(program, windows, input, args, as_nobody, env, text);
            const bool not_started = windows && r.status != 0 &&
                                     (r.out.find("ShellExecuteEx failed") != std::string::npos ||
                                      r.err.find("ShellExecuteEx failed") != std::string::npos);
            if (!not_started || attempt == 3) return r;
        }
    }

    // Runs a program as run_program does, with peak_kib the program's own
    // peak memory. Under Node (the WebAssembly build) the process's peak is
    // mostly Node's: its runtime, and the code it compiles while the program
    // runs, which grows with the work done and varies with the machine's
    // cores. There the program's own is its linear memory, which never
    // shrinks: a hook loaded into Node writes its size to a file each time
    // it is set, and the last size written is the peak.
    outcome run_measured(const std::vector<std::string>& program, const char* input,
                         const std::vector<std::string>& args = {}, bool text = true) const {
        if (!node_command(program))
            return run_program(program, input, args, false, {}, text);
        const fs::path hook = root / "linear-memory.cjs", record = root / "linear-memory";
        std::ofstream(hook) << R"(const fs = require('fs');
const note = (memory) => fs.writeFileSync(process.env.ZELVIK_LINEAR_MEMORY, `${memory.buffer.byteLength >> 10}`);
const instantiate = WebAssembly.instantiate;
WebAssembly.instantiate = async function (...args) {
    const made = await instantiate.apply(this, args);
    for (const v of Object.values((made.instance || made).exports)) if (v instanceof WebAssembly.Memory) note(v);
    return made;
};
const grow = WebAssembly.Memory.prototype.grow;
WebAssembly.Memory.prototype.grow = function (pages) {
    const old = grow.call(this, pages);
    note(this);
    return old;
};
)";
        fs::remove(record);
        std::vector<std::string> cmd = {program[0], "--require", hook.string()};
        cmd.insert(cmd.end(), program.begin() + 1, program.end());
        outcome r = run_program(cmd, input, args, false, {{"ZELVIK_LINEAR_MEMORY", record.string()}}, text);
        std::ifstream f(record);
        long kib = -1;
        if (!(f >> kib)) ADD_FAILURE() << "Node recorded no size of the program's linear memory";
        r.peak_kib = kib;
        return r;
    }

  private:
    outcome run_once(const std::vector<std::string>& program, bool windows, const char* input,
                     const std::vector<std::string>& args, bool as_nobody,
                     const std::vector<std::pair<std::string, std::string>>& env, bool text) const {
        std::vector<std::string> cmd;
        std::vector<std::pair<std::string, std::string>> vars = env;
        if (as_nobody && geteuid() == 0) {
            cmd = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
            fs::permissions(root, fs::perms::all, fs::perm_options::add);
            fs::permissions(game, fs::perms::all, fs::perm_options::add);
            if (windows) {
                // Wine wants a configuration directory of the user's own.
                fs::path prefix = root / "wine-prefix";
                fs::create_directory(prefix);
                if (chown(prefix.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown");
                vars.emplace_back("WINEPREFIX", prefix.string());
            }
        }
        for (auto& w : program) cmd.push_back(w);
        for (auto& a : args) cmd.push_back(a);

        fs::path in_path = root / "stdin", out_path = root / "stdout", err_path = root / "stderr";
        std::ofstream(in_path, std::ios::binary) << (input ? input : "");
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            const fs::path& dir = cwd.empty() ? game : cwd;
            if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            for (auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> argv;
            for (auto& w : cmd) argv.push_back(w.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int st = 0;
        rusage use{};
        wait4(pid, &st, 0, &use);
        std::ifstream f(out_path, std::ios::binary), e(err_path, std::ios::binary);
        std::string out{std::istreambuf_iterator<char>(f), {}};
        std::string err{std::istreambuf_iterator<char>(e), {}};
        if (windows && text) out = without_cr_before_lf(out);
        if (windows) err = without_cr_before_lf(err);
        return {out, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), use.ru_maxrss, err};
    }

  public:
    fs::path root, game;
    fs::path cwd;  // where programs start; the game directory when empty
};


// Checks that game.dat holds the pattern of the given length with exactly
// the listed changes.
inline void expect_dat(const sandbox& box, std::int64_t length, const std::vector<change>& changes) {
    std::string want = dat_with(length, changes);
    std::string got = box.read("game.dat");
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i]) {
            ADD_FAILURE() << "game.dat byte " << i << " is " << int(static_cast<unsigned char>(got[i]))
                          << ", expected " << int(static_cast<unsigned char>(want[i]));
            return;
        }
}


#endif
