// A stream that closes itself: every path out of a function that opened a
// file closes it, and a close whose result matters is asked for and checked.
#ifndef ZELVIK_FILE_H
#define ZELVIK_FILE_H

#include <cstdio>
#include <string>
#include <utility>

class file {
  public:
    file() = default;
    explicit file(std::FILE* f) : f(f) {}
    ~file() {
        if (f) std::fclose(f);
    }
    file(file&& o) noexcept : f(std::exchange(o.f, nullptr)) {}
    file& operator=(file&& o) noexcept {
        if (this != &o) {
            if (f) std::fclose(f);
            f = std::exchange(o.f, nullptr);
        }
        return *this;
    }
    file(const file&) = delete;
    file& operator=(const file&) = delete;

    // Opens path with the mode of fopen; errno tells why when it fails.
    static file open(const std::string& path, const char* mode) { return file(std::fopen(path.c_str(), mode)); }

    std::FILE* get() const { return f; }
    explicit operator bool() const { return f != nullptr; }

    // Closes the stream now: false when the close (its flush) fails.
    bool close() { return std::fclose(std::exchange(f, nullptr)) == 0; }

  private:
    std::FILE* f = nullptr;
};

#endif
