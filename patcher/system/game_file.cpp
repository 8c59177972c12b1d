#include "game_file.h"

#include "platform.h"
#include "words.h"

#include <cerrno>

long long platform_file::read_some(std::uint64_t pos, unsigned char* buf, std::size_t n) {
    return read_once(f, pos, buf, n);
}

long long platform_file::write_some(std::uint64_t pos, const unsigned char* buf, std::size_t n) {
    return write_once(f, pos, buf, n);
}

bool platform_file::force() { return force_to_disk(f); }
bool platform_file::length(std::uint64_t& n) { return file_length(f, n); }
// The leading :: picks the platform function; the plain name would find this method.
bool platform_file::still_named(const char* path, std::uint64_t length) { return ::still_named(f, path, length); }
bool platform_file::lock(bool exclusive) { return lock_file(f, exclusive); }

bool read_upto(game_file& f, std::uint64_t pos, unsigned char* buf, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        long long r = f.read_some(pos + got, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // The end of the file is no failure: with n 10 and 4 bytes left, got is 4 and the result
        // true.
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

bool read_at(game_file& f, std::uint64_t pos, unsigned char* buf, std::size_t n) {
    std::size_t got = 0;
    return read_upto(f, pos, buf, n, got) && got == n;
}

bool write_at(game_file& f, std::uint64_t pos, const unsigned char* buf, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        long long r = f.write_some(pos + done, buf + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        // A write that moves nothing gives no reason of its own: it is an
        // error of the device, not a leftover error number.
        if (r == 0) errno = EIO;
        if (r <= 0) return false;
        done += static_cast<std::size_t>(r);
    }
    return true;
}

void opened_file::reach(file_role role) {
    real = platform_file(f.get());
    through = &covered(real, role);
}

failure opened_file::open(const std::string& path, bool write, file_role role) {
    bool special = false;
    f = file(open_file(path.c_str(), write, special));
    int e = errno;
    // Either way, a directory is named for what it is.
    if (names_directory(path, f.get())) {
        f = file();
        return {failure::step::open, EISDIR, path};
    }
    if (special) return {failure::step::not_a_file, 0, path};
    if (!f) return {write ? failure::step::open_writing : failure::step::open, e, path};
    reach(role);
    return {};
}

failure opened_file::create(const std::string& path, file_role role) {
    f = file(create_new(path.c_str()));
    if (!f) return {failure::step::create, errno, path};
    reach(role);
    return {};
}

bool opened_file::same_as(const std::string& path) const { return f && same_file(f.get(), path.c_str()); }
