#include "transfer/engines.h"

#include "transfer/kermit.h"

namespace {
struct engine_row {
    transfer_protocol protocol;
    transfer_engine engine;
};

constexpr engine_row engines[] = {
    {MV_PROTOCOL_ASCII, {nullptr, nullptr, nullptr, nullptr}},
    {MV_PROTOCOL_KERMIT,
     {[](transfer_protocol, bool sending) { return kermit_start(sending); }, kermit_pump, kermit_stop,
      kermit_cancel}},
};
}  // namespace

const transfer_engine* find_transfer_engine(transfer_protocol protocol) {
    for (const auto& row : engines)
        if (row.protocol == protocol && row.engine.start) return &row.engine;
    return nullptr;
}
