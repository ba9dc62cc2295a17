#pragma once
// Storage of a Document: every byte comes from the caller's memory resource, is counted against
// the budget, and (on request) is zeroed before it goes back.

#include <cstddef>
#include <cstdint>
#include <memory_resource>

#include "drav_json/json.h"

namespace drav_json::detail {

inline constexpr std::size_t block_align = 16;

// Start of every node block and text chunk; chains them for release.
struct ChunkHeader {
    ChunkHeader* next;
    std::size_t bytes;  // the whole allocation, header included
};
static_assert(sizeof(ChunkHeader) == block_align);

struct State : Tree {
    std::pmr::memory_resource* memory;
    std::size_t budget;
    std::size_t held;  // bytes taken from `memory` and not yet returned
    bool wipe;

    ChunkHeader* chunks;  // node blocks and text chunks, newest first
    Node** block_table;
    std::uint32_t block_capacity;
    std::uint32_t block_count;
    const void** slot_table;
    std::uint32_t slot_capacity;
    std::uint32_t slot_count;
    char* text_cursor;
    char* text_end;
    std::size_t next_text_chunk;

    // Null when the budget or the resource refuses.
    void* take(std::size_t bytes) noexcept;
    void give(void* block, std::size_t bytes) noexcept;

    // A new chunk of at least `bytes` usable bytes, chained for release.
    void* take_chunk(std::size_t bytes) noexcept;
    // `bytes` of text storage aligned to `align` (at most block_align).
    char* take_text(std::size_t bytes, std::size_t align) noexcept;
    // Returns the unused tail of the last take_text.
    void shrink_text(char* new_cursor) noexcept { text_cursor = new_cursor; }
    // Index of a new slot holding `pointer`, or -1 on refusal.
    std::int64_t add_slot(const void* pointer) noexcept;
    bool grow_blocks() noexcept;
};

// Everything allocated by `state`, then `state` itself, goes back to its resource.
void release(State* state) noexcept;

// Zeroing that the compiler may not drop although the block is freed right after.
void wipe_bytes(void* block, std::size_t bytes) noexcept;

}  // namespace drav_json::detail
