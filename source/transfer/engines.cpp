#include "transfer/engines.h"

#include "transfer/kermit.h"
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

const engine_row engines[] = {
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
