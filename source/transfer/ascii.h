// ASCII transfers: a file sent as plain bytes, or received bytes captured into a file, with optional
// 8-bit translation and carriage-return and line-feed policies. The remote side's output stays on
// the screen throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum ascii_policy { ASCII_POLICY_NONE = 0, ASCII_POLICY_STRIP = 1, ASCII_POLICY_ADD = 2 };

// Starts sending (the file must be readable) or capturing (the file is created or emptied); false,
// without a message, when the file cannot be opened.
bool ascii_start(const std::string& path, bool sending);
// One step of the pump contract: an upload step queues the next chunk once the output is empty.
void ascii_pump(std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
                std::size_t& output_n);
// Whether the upload's bytes are to pass the 8-bit OUTPUT table (its option, read at the start).
bool ascii_uses_output_table();
// Flushes and closes the file; a capture keeps what it has.
void ascii_stop();
// Appends `source` to `destination` under the two policies: CR under "strip" goes, under "add"
// becomes CR LF; LF likewise.
void apply_crlf_policy(std::span<const std::uint8_t> source, std::vector<std::uint8_t>& destination,
                       ascii_policy cr_policy, ascii_policy lf_policy);
