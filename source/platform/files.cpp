#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

#include "platform/descriptor.h"

std::optional<std::string> read_file(const std::filesystem::path& path) {
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string contents;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    return contents;
}

std::optional<std::vector<std::string>> read_lines(const std::filesystem::path& path) {
    auto contents = read_file(path);
    if (!contents) return std::nullopt;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < contents->size()) {
        std::size_t end = contents->find('\n', start);
        if (end == std::string::npos) end = contents->size();
        std::size_t stop = end;
        if (stop > start && (*contents)[stop - 1] == '\r') --stop;
        lines.emplace_back(*contents, start, stop - start);
        start = end + 1;
    }
    return lines;
}

namespace {
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}
}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view contents, bool private_file) {
    // A new file renamed over an old one needs only the directory's leave: a file its user may not
    // write would be replaced all the same, and its mode lost with it.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT) return false;
    mode_t mode = private_file ? 0600 : 0644;
    struct stat old {};
    if (!private_file && ::stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;

    std::random_device random;
    std::filesystem::path temporary;
    unique_fd fd;
    for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
        temporary = path;
        temporary += ".tmp" + std::to_string(random());
        fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd && errno != EEXIST) return false;
    }
    if (!fd) return false;
    if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), contents) || ::fsync(fd.get()) != 0 ||
        ::close(fd.release()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    return true;
}

bool make_private_directory(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return true;
    if (path.has_parent_path() && !path.parent_path().empty() && path.parent_path() != path) {
        if (!std::filesystem::is_directory(path.parent_path(), error) &&
            !make_private_directory(path.parent_path()))
            return false;
    }
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}
