// Reads any bytes as the keys that follow an ESC on the local terminal, the way a paste or a terminal
// of another kind can send them. Each decoding gives no key, a character or one of Mivro's key codes
// with its known flags, and stops reading where nothing more waits: it never takes the keys that
// come after a pause.
//   0xFF b   the curses key code KEY_MIN + b instead of a character
//   0xFE     a pause: nothing waits at this point
#include <cstdint>
#include <string>

#include "core/keys.h"
#include "fuzz_scratch.h"
#include "ui/curses_bridge.h"
#include "ui/input.h"

namespace {
struct key_source {
    const std::uint8_t* data;
    std::size_t size, at = 0;
    bool ended = false;  // this decoding was told that nothing more waits

    raw_key next() {
        if (ended) fuzz_fail("read on after being told that nothing more waits");
        if (at >= size || data[at] == 0xFE) {
            if (at < size) ++at;
            ended = true;
            return {};
        }
        std::uint8_t byte = data[at++];
        if (byte == 0xFF && at < size) return {KEY_MIN + data[at++], true};
        return {byte, false};
    }
};

bool known(const keystroke& k) {
    constexpr int all_flags = MV_KEY_FLAG_ALT | MV_KEY_FLAG_CTRL | MV_KEY_FLAG_SHIFT;
    if (k.key == -1) return true;
    if (k.flags & ~all_flags) return false;
    return (k.key >= 0 && k.key <= 0x10FFFF) || is_special_key(k.key);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    key_source source{data, size};
    while (source.at < size) {
        source.ended = false;
        keystroke k = translate_escape([&source] { return source.next(); });
        if (!known(k)) fuzz_fail("key " + std::to_string(k.key) + " with flags " + std::to_string(k.flags));
    }
    return 0;
}
