/*
 * Takes a peer's file from its name to a closed file on disk. A file is opened by one of three
 * routes (a new plain name, a path the user chose, or an existing file to go on with), and each
 * ends in start_file, which sets the descriptor, names, buffer and size that the later calls
 * share. write_received gathers bytes in the buffer, and whatever needs the file itself up to date
 * flushes that buffer first. finish_received or abandon_received closes the descriptor. Failures
 * come back as a text in error, built from errno before another system call can change it.
 */
#include "transfer/received_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string mv_reserved_received_name;

namespace {
// Writes go out in pieces of this size; a block protocol's 128-byte blocks would otherwise cost a
// system call each.
constexpr std::size_t write_buffer_size = 64 * 1024;
constexpr int new_name_limit = 10000;

std::string system_error(const char* what, const std::string& path, int error) {
    return std::string(what) + " \"" + path + "\": " + std::strerror(error);
}

// Whether `name` is the reserved one, which no receive may touch.
bool is_reserved(std::string_view name) {
    // With no reserved name set the test is off; otherwise an empty name would match the empty
    // setting.
    return !mv_reserved_received_name.empty() && name == mv_reserved_received_name;
}

bool is_utf8_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

unique_fd open_directory(const std::string& directory, std::string& error) {
    unique_fd fd(::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) error = system_error("Error opening directory", directory, errno);
    return fd;
}

// size is 0 for a new or emptied file and the present length for a resumed one, so that
// write_received can simply add to it.
void start_file(received_file& file, unique_fd fd, const std::string& directory, const std::string& name,
                std::uint64_t size) {
    file.fd = std::move(fd);
    file.directory = directory;
    file.name = name;
    file.buffer.clear();
    file.buffer.reserve(write_buffer_size);
    file.size = size;
}

bool write_all(int fd, const std::uint8_t* bytes, std::size_t n) {
    while (n > 0) {
        ssize_t written = ::write(fd, bytes, n);
        // A signal that interrupts the call before anything was written is no failure; the same
        // bytes are tried again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, and callers build their message from errno, so
            // it is reported as a full disk.
            if (written == 0) errno = ENOSPC;
            return false;
        }
        bytes += written;
        n -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flush_buffer(received_file& file, std::string& error) {
    if (file.buffer.empty()) return true;
    bool ok = write_all(file.fd.get(), file.buffer.data(), file.buffer.size());
    if (!ok) error = system_error("Error writing to file", file.path(), errno);
    // Emptied after a failure too: part of the bytes may already be in the file, and a later flush
    // would write them a second time.
    file.buffer.clear();
    return ok;
}
}  // namespace

std::string plain_received_name(std::string_view remote) {
    auto last = remote.find_last_of("/\\");
    if (last != std::string_view::npos) remote.remove_prefix(last + 1);
    std::string name;
    for (unsigned char c : remote) name += (c < 0x20 || c == 0x7F) ? '_' : static_cast<char>(c);
    if (name.size() > MV_RECEIVED_NAME_MAX) {
        // name[cut] is the first byte to be dropped. If a three-byte character lies at 254 to 256,
        // byte 255 is a continuation, so cut steps back to 254 and the whole character goes.
        std::size_t cut = MV_RECEIVED_NAME_MAX;
        while (cut > 0 && is_utf8_continuation(static_cast<unsigned char>(name[cut]))) --cut;
        name.resize(cut);
    }
    if (name == "." || name == "..") name.clear();
    return name;
}

std::optional<existing_entry> look_up_received(const std::string& directory, const std::string& name,
                                               std::string& error) {
    unique_fd dir = open_directory(directory, error);
    if (!dir) return std::nullopt;
    struct stat status {};
    if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        // A missing name is a valid answer, given as an entry with exists false; nullopt is kept
        // for lookups that failed.
        if (errno == ENOENT) return existing_entry{};
        error = system_error("Error looking up file", directory + "/" + name, errno);
        return std::nullopt;
    }
    return existing_entry{true, S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

bool create_received_file(received_file& file, const std::string& directory, const std::string& name,
                          std::string& error) {
    unique_fd dir = open_directory(directory, error);
    if (!dir) return false;
    // O_EXCL makes the test for a taken name and the creation one step in the kernel, so a file
    // that appears in between is never overwritten. A symbolic link at the name counts as taken,
    // even a dangling one.
    constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    std::string candidate = name;
    // Round -1 tries the name as it is; rounds 0 to 9999 add ".0000" to ".9999". Only a taken or
    // reserved name leads to the next round, since any other error would most likely meet every
    // candidate.
    for (int counter = -1; counter < new_name_limit; ++counter) {
        if (counter >= 0) {
            char suffix[8];
            std::snprintf(suffix, sizeof suffix, ".%04d", counter);
            candidate = name + suffix;
        }
        if (is_reserved(candidate)) continue;
        unique_fd fd(::openat(dir.get(), candidate.c_str(), flags, 0666));
        if (fd) {
            start_file(file, std::move(fd), directory, candidate, 0);
            return true;
        }
        if (errno != EEXIST) {
            error = system_error("Error creating file", directory + "/" + candidate, errno);
            return false;
        }
    }
    error = "No free name for \"" + directory + "/" + name + "\"";
    return false;
}

bool create_chosen_file(received_file& file, const std::string& path, std::string& error) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is compared.
    // The test has to come before the open, which would already empty the file.
    if (is_reserved(std::string_view(path).substr(path.rfind('/') + 1))) {
        error = system_error("Error creating file", path, EPERM);
        return false;
    }
    // The user settled on this very path, so there is no O_EXCL and no search for a free name:
    // what is there is truncated.
    unique_fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd) {
        error = system_error("Error creating file", path, errno);
        return false;
    }
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        start_file(file, std::move(fd), "", path, 0);
    else
        start_file(file, std::move(fd), path.substr(0, slash), path.substr(slash + 1), 0);
    return true;
}

bool open_received_for_resume(received_file& file, const std::string& directory, const std::string& name,
                              std::string& error) {
    if (is_reserved(name)) {
        error = system_error("Error opening file", directory + "/" + name, EPERM);
        return false;
    }
    unique_fd dir = open_directory(directory, error);
    if (!dir) return false;
    // O_NONBLOCK keeps a pipe put in the file's place from holding the program up; it is refused below.
    unique_fd fd(::openat(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0) {
        error = system_error("Error opening file", directory + "/" + name, errno);
        return false;
    }
    // Checked on the open descriptor rather than on the name, so the answer holds for the very
    // file that will be written, even if the name is changed meanwhile.
    if (!S_ISREG(status.st_mode)) {
        error = system_error("Error opening file", directory + "/" + name, EINVAL);
        return false;
    }
    ::fcntl(fd.get(), F_SETFL, 0);
    // write goes on from the descriptor's offset, which is 0 after opening; without this seek the
    // resumed data would overwrite the start of the file.
    if (::lseek(fd.get(), 0, SEEK_END) < 0) {
        error = system_error("Error seeking in file", directory + "/" + name, errno);
        return false;
    }
    start_file(file, std::move(fd), directory, name, static_cast<std::uint64_t>(status.st_size));
    return true;
}

bool write_received(received_file& file, std::span<const std::uint8_t> bytes, std::string& error) {
    // Older bytes go out first, which keeps the order and holds the buffer to 65536 bytes: with
    // 65500 held and 128 arriving, the 65500 are written and the 128 start a new buffer.
    if (file.buffer.size() + bytes.size() > write_buffer_size && !flush_buffer(file, error)) return false;
    // A block this large skips the buffer. That cannot overtake older bytes, because anything
    // still buffered made the sum exceed the limit and was flushed above.
    if (bytes.size() >= write_buffer_size) {
        if (!write_all(file.fd.get(), bytes.data(), bytes.size())) {
            error = system_error("Error writing to file", file.path(), errno);
            return false;
        }
    } else {
        file.buffer.insert(file.buffer.end(), bytes.begin(), bytes.end());
    }
    file.size += bytes.size();
    return true;
}

bool flush_received(received_file& file, std::string& error) {
    return flush_buffer(file, error);
}

bool finish_received(received_file& file, std::string& error, std::int64_t modtime,
                     std::optional<std::uint64_t> length) {
    if (!file.is_open()) return true;
    bool ok = flush_buffer(file, error);
    // length only shortens: 1024 bytes received with a length of 1000 leave 1000, while a length
    // beyond the size changes nothing. The flush has to come before the cut, or buffered bytes
    // would land after it, and the time is set last because writing and cutting both change it.
    if (ok && length && *length < file.size) {
        if (::ftruncate(file.fd.get(), static_cast<off_t>(*length)) != 0) {
            error = system_error("Error truncating file", file.path(), errno);
            ok = false;
        } else {
            file.size = *length;
        }
    }
    if (ok && modtime > 0) {
        struct timespec times[2] = {{modtime, 0}, {modtime, 0}};
        ::futimens(file.fd.get(), times);  // a file without its sender's time is still whole
    }
    // Writes to a file whose name (or whose directory) was removed on the way all succeed, into
    // nothing that anyone can open.
    struct stat status {};
    if (ok && ::fstat(file.fd.get(), &status) == 0 && status.st_nlink == 0) {
        error = "File removed before it was complete: " + file.path();
        ok = false;
    }
    // release gives up ownership so that the descriptor is not closed twice. The close stands
    // first in the condition and so runs even after an earlier failure, whose message is then
    // kept.
    if (::close(file.fd.release()) != 0 && ok) {
        error = system_error("Error closing file", file.path(), errno);
        ok = false;
    }
    return ok;
}

void abandon_received(received_file& file) {
    std::string ignored;
    // Buffered bytes are still written out, but with the default arguments the file is neither cut
    // nor given a time.
    if (file.is_open()) finish_received(file, ignored);
}

std::optional<std::uint32_t> received_crc32(received_file& file, std::uint64_t length, std::string& error) {
    // The sum is read back from the file, so bytes still in the buffer would be missed without
    // this flush.
    if (!flush_buffer(file, error)) return std::nullopt;
    std::vector<std::uint8_t> chunk(write_buffer_size);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::uint64_t offset = 0;
    while (offset < length) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), length - offset));
        // pread leaves the descriptor's offset alone, so the next write still goes on where the
        // last one ended.
        ssize_t got = ::pread(file.fd.get(), chunk.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = system_error("Error reading from file", file.path(), errno);
            return std::nullopt;
        }
        // The end of the file came before length; the sum covers what was there.
        if (got == 0) break;
        crc = ::crc32(crc, chunk.data(), static_cast<uInt>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::uint32_t>(crc);
}
