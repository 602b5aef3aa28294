// Files that a peer sends us. Every protocol receives through here, so that a download lands under one
// plain name inside the download directory, never follows a symbolic link, never replaces another file,
// and reports a failed write or close instead of passing it off as success.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptor.h"

// The longest name a received file may have, in bytes.
constexpr std::size_t MV_RECEIVED_NAME_MAX = 255;

// A name sent by a peer as one plain file name: only its last path component ('/' or '\' separate),
// control characters turned into '_', cut to MV_RECEIVED_NAME_MAX bytes without splitting a UTF-8
// character. Empty when nothing usable is left (an empty name, "." or "..").
std::string plain_received_name(std::string_view remote);

// A plain name that no receive may create, replace or extend, in whatever directory (host mode keeps
// its message base under it); empty when there is none.
extern std::string mv_reserved_received_name;

// A file being written: buffered, so that small blocks cost no system call each.
struct received_file {
    unique_fd fd;
    std::string directory;
    std::string name;  // the name used on disk
    std::vector<std::uint8_t> buffer;
    std::uint64_t size = 0;  // bytes in the file, the buffered ones included

    std::string path() const { return directory.empty() ? name : directory + "/" + name; }
    bool is_open() const { return static_cast<bool>(fd); }
};

// What is in the download directory under a name, looked at without following a symbolic link.
struct existing_entry {
    bool exists = false;
    bool regular = false;  // a plain file (not a link, directory, device or pipe)
    std::uint64_t size = 0;
};
// Nullopt, with `error` set, when the directory cannot be looked into.
std::optional<existing_entry> look_up_received(const std::string& directory, const std::string& name,
                                               std::string& error);

// Creates a new file for a plain name inside `directory`. When the name is taken (by anything, a link
// included) the first free of "name.0000" to "name.9999" is created instead; `file.name` tells which.
// False, with `error` set, when none can be created.
bool create_received_file(received_file& file, const std::string& directory, const std::string& name,
                          std::string& error);
// Creates or empties the file at a path the user chose (and agreed to overwrite).
bool create_chosen_file(received_file& file, const std::string& path, std::string& error);
// Opens an existing plain file inside `directory` to go on writing at its end (a resumed download);
// a link or anything but a plain file is refused.
bool open_received_for_resume(received_file& file, const std::string& directory, const std::string& name,
                              std::string& error);

// Appends bytes. False, with `error` set ("Error writing to file ..."), when the disk refuses them.
bool write_received(received_file& file, std::span<const std::uint8_t> bytes, std::string& error);
// Writes out what is buffered, so that the file on disk is up to date; false, with `error` set, when
// the disk refuses it.
bool flush_received(received_file& file, std::string& error);
// Writes out what is buffered, optionally cuts the file to `length`, sets its modification time when
// `modtime` is positive, and closes it. False, with `error` set, when any step fails or the file has
// been removed meanwhile (no name leads to it any more); the file is closed either way.
bool finish_received(received_file& file, std::string& error, std::int64_t modtime = 0,
                     std::optional<std::uint64_t> length = std::nullopt);
// Closes without a word: what was written stays (an aborted download keeps its part).
void abandon_received(received_file& file);

// The CRC-32 (zlib's crc32) of the first `length` bytes of an open received file (all of it when it is
// shorter); nullopt with `error` set on a read error.
std::optional<std::uint32_t> received_crc32(received_file& file, std::uint64_t length, std::string& error);
