// The 16-bit CRC of Xmodem, Ymodem and Zmodem: polynomial 0x1021, start 0, no reflection, no inversion.
#pragma once

#include <cstdint>
#include <span>

// The CRC of `bytes` continued from `start` (0 for a fresh one).
std::uint16_t crc16_xmodem(std::uint16_t start, std::span<const std::uint8_t> bytes);
