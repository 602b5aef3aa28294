#include "transfer/crc16.h"

#include <array>

namespace {
constexpr std::array<std::uint16_t, 256> make_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}
constexpr auto table = make_table();
}  // namespace

std::uint16_t crc16_xmodem(std::uint16_t start, std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = start;
    for (std::uint8_t byte : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ table[(crc >> 8) ^ byte]);
    return crc;
}
