#pragma once
// The "frame" map of "strategic-snapshot-chunk" and "lobby-state-chunk": the epoch "e", the tick
// "t", the chunk index "c" and count "n", and the slice "p".

#include "drav_protocol/cbor.h"
#include "drav_protocol/snapshot_payload.h"

namespace drav_protocol::payload_chunk_frame {

// `Writer` is cbor::Writer or the replication writer: both write the same bytes.
template <class Writer>
void write(Writer& w, const SnapshotPayloadChunk& chunk) noexcept {
    w.begin_map();
    w.pair_unsigned("e", chunk.epoch());
    w.pair_unsigned("t", chunk.server_tick());
    w.pair_unsigned("c", chunk.chunk_index());
    w.pair_unsigned("n", chunk.chunk_count());
    w.pair_bytes("p", chunk.payload());
    w.end();
}

// A repeated key is InvalidField "frame.<key>"; then "e", "t", "c", "n" and "p" in that order,
// each missing or out of range; then a chunk that breaks its own rules, InvalidField "frame".
cbor::Result<SnapshotPayloadChunk> decode(cbor::Decoder& d) noexcept;

}  // namespace drav_protocol::payload_chunk_frame
