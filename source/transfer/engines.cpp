#include "transfer/engines.h"

namespace {
struct engine_row {
    transfer_protocol protocol;
    transfer_engine engine;
};

constexpr engine_row engines[] = {
    {MV_PROTOCOL_ASCII, {nullptr, nullptr, nullptr, nullptr}},
};
}  // namespace

const transfer_engine* find_transfer_engine(transfer_protocol protocol) {
    for (const auto& row : engines)
        if (row.protocol == protocol && row.engine.start) return &row.engine;
    return nullptr;
}
