/*
 * Gathers callbacks and the contexts they are called with into one fixed-layout record. The two
 * reader services are embedded by value, each with its own header, while the storage record and
 * all contexts are held by address. Copying the table therefore copies the services but still
 * shares whatever those addresses point to.
 */
#pragma once
// The content bindings table: how the launch hands the host its content and resource readers and
// its storage record. The host runtime checks and copies it; the launch builds it.

#include "drav_entry_abi/abi_v1.h"
#include "drav_native/storage/storage_paths.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

using ContentResolveAssetFnV1 = std::int32_t (*)(void* context, const char* locator, char* output,
                                                 std::uint32_t capacity);
using DocumentFilterFnV1 = std::int32_t (*)(void* context, std::uint32_t kind, char* label,
                                            std::uint32_t label_capacity, char* suffix,
                                            std::uint32_t suffix_capacity);

struct ContentBindingsContentServiceV1 {
    // The size counts this service alone: 8 header bytes, an 8-byte context and an 8-byte function
    // pointer.
    drav_entry_abi::RawHeaderV1 header;  // {1, 24}
    void* context;
    drav_entry_abi::HostReadContentFnV1 read_content;
};

struct ContentBindingsResourceServiceV1 {
    drav_entry_abi::RawHeaderV1 header;  // {1, 24}
    void* context;
    drav_entry_abi::HostReadResourceFnV1 read_resource;
};

struct ContentBindingsTableV1 {
    drav_entry_abi::RawHeaderV1 header;  // {1, 104}
    ContentBindingsContentServiceV1 content;
    ContentBindingsResourceServiceV1 resources;
    void* asset_resolver_context;
    ContentResolveAssetFnV1 resolve_asset;
    // Only the address travels with a copy of the table, so the record must outlive every use made
    // through it.
    const ApplicationStorageV1* storage;
    void* document_context;  // context of the document filter and of the resource grant
    DocumentFilterFnV1 document_filter;
    drav_entry_abi::HostGrantResourceFnV1 grant_resource;
};
// With 8-byte pointers: 8 for the header, 24 for each service and six pointers of 8 give 104.
static_assert(sizeof(ContentBindingsTableV1) == 104);
static_assert(offsetof(ContentBindingsTableV1, content) == 8);
static_assert(offsetof(ContentBindingsTableV1, content.read_content) == 24);
static_assert(offsetof(ContentBindingsTableV1, resources) == 32);
// The service starts at 32; its header and context take 16 more, giving 48.
static_assert(offsetof(ContentBindingsTableV1, resources.read_resource) == 48);
static_assert(offsetof(ContentBindingsTableV1, asset_resolver_context) == 56);
static_assert(offsetof(ContentBindingsTableV1, resolve_asset) == 64);
static_assert(offsetof(ContentBindingsTableV1, storage) == 72);
static_assert(offsetof(ContentBindingsTableV1, document_context) == 80);
static_assert(offsetof(ContentBindingsTableV1, document_filter) == 88);
static_assert(offsetof(ContentBindingsTableV1, grant_resource) == 96);

}  // namespace drav_native
