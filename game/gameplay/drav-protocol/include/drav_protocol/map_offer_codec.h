#pragma once
// The map offer as a map value inside "server-config" and "discovery-advertisement".

#include "drav_protocol/cbor.h"
#include "drav_protocol/server_config.h"

namespace drav_protocol::map_offer_codec {

cbor::Status encode_map_offer(cbor::Writer& writer, const MapOffer& offer) noexcept;
cbor::Status encode_compatibility(cbor::Writer& writer,
                                  const MapCompatibility& compatibility) noexcept;
// The decoder stands at the offer's map.
cbor::Result<MapOffer> decode_map_offer(cbor::Decoder& decoder) noexcept;

}  // namespace drav_protocol::map_offer_codec
