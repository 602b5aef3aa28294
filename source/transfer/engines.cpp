#include "transfer/engines.h"

#include "transfer/ascii.h"
#include "transfer/kermit.h"
#include "transfer/xmodem.h"
#include "transfer/zmodem.h"

namespace {
struct engine_row {
    transfer_protocol protocol;
    transfer_engine engine;
};

const transfer_engine zmodem_engine = {
    [](transfer_protocol, bool sending) {
        return zmodem_start(upload_file_list, mv_transfer_path, sending, Z_CRC32);
    },
    [](std::span<const std::uint8_t> input, std::size_t& remaining, std::span<std::uint8_t> output,
       std::size_t& output_n) {
        zmodem_pump(input, output, output_n);
        remaining = 0;
    },
    zmodem_stop,
    zmodem_cancel_bytes,
};

const transfer_engine xmodem_engine = {
    [](transfer_protocol protocol, bool sending) {
        return xmodem_start(mv_transfer_path, sending, xmodem_flavor_of(protocol));
    },
    xmodem_pump,
    xmodem_stop,
    xmodem_cancel_bytes,
    xmodem_heard_after_cancel,
};

const transfer_engine ymodem_engine = {
    [](transfer_protocol protocol, bool sending) {
        return ymodem_start(upload_file_list, mv_transfer_path, sending, xmodem_flavor_of(protocol));
    },
    xmodem_pump,
    ymodem_stop,
    xmodem_cancel_bytes,
    xmodem_heard_after_cancel,
};

const transfer_engine ascii_engine = {
    [](transfer_protocol, bool sending) { return ascii_start(mv_transfer_path, sending); },
    ascii_pump,
    ascii_stop,
    nullptr,
};

const engine_row engines[] = {
    {MV_PROTOCOL_ASCII, ascii_engine},
    {MV_PROTOCOL_XMODEM, xmodem_engine},
    {MV_PROTOCOL_XMODEM_CRC, xmodem_engine},
    {MV_PROTOCOL_XMODEM_RELAXED, xmodem_engine},
    {MV_PROTOCOL_XMODEM_1K, xmodem_engine},
    {MV_PROTOCOL_XMODEM_1K_G, xmodem_engine},
    {MV_PROTOCOL_YMODEM, ymodem_engine},
    {MV_PROTOCOL_YMODEM_G, ymodem_engine},
    {MV_PROTOCOL_KERMIT,
     {[](transfer_protocol, bool sending) { return kermit_start(sending); }, kermit_pump, kermit_stop,
      kermit_cancel}},
    {MV_PROTOCOL_ZMODEM, zmodem_engine},
};
}  // namespace

const transfer_engine* find_transfer_engine(transfer_protocol protocol) {
    for (const auto& row : engines)
        if (row.protocol == protocol && row.engine.start) return &row.engine;
    return nullptr;
}
