/*
 * Allocates and releases the memory behind a Document. Chunks, which hold nodes or text, go
 * through take_chunk and are linked for release; the slot and block tables come straight from take
 * and are handed back by name. Both routes count their bytes in held, and a refusal travels up as
 * null, -1 or false rather than as an exception. The state itself must be released last, since it
 * holds the resource, the wipe flag and the chunk list.
 */
#include "storage.h"

#include <cstring>
#include <new>

namespace drav_json::detail {

void wipe_bytes(void* block, std::size_t bytes) noexcept {
    std::memset(block, 0, bytes);
    // The barrier tells the compiler the zeroed bytes are observed, so the memset survives.
    asm volatile("" : : "r"(block) : "memory");
}

void* State::take(std::size_t bytes) noexcept {
    // Subtracting avoids the overflow that held + bytes could have, and relies on held never
    // exceeding budget, which this test maintains. With budget 1000 and held 900, 100 bytes pass
    // and 101 do not.
    if (bytes > budget - held) return nullptr;
    void* block = nullptr;
    try {
        block = memory->allocate(bytes, block_align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    held += bytes;
    return block;
}

void State::give(void* block, std::size_t bytes) noexcept {
    if (block == nullptr) return;
    if (wipe) wipe_bytes(block, bytes);
    memory->deallocate(block, bytes, block_align);
    held -= bytes;
}

void* State::take_chunk(std::size_t bytes) noexcept {
    const std::size_t total = sizeof(ChunkHeader) + bytes;
    // A sum that wrapped around is smaller than bytes.
    if (total < bytes) return nullptr;
    auto* header = static_cast<ChunkHeader*>(take(total));
    if (header == nullptr) return nullptr;
    header->next = chunks;
    header->bytes = total;
    chunks = header;
    return header + 1;
}

char* State::take_text(std::size_t bytes, std::size_t align) noexcept {
    auto cursor = reinterpret_cast<std::uintptr_t>(text_cursor);
    // Rounds up to the next multiple of align, which must be a power of two: with align 8, address
    // 0x1003 becomes 0x1008. The result can pass text_end, so that is compared before the
    // subtraction below.
    cursor = (cursor + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
    if (text_cursor != nullptr && cursor <= reinterpret_cast<std::uintptr_t>(text_end) &&
        bytes <= reinterpret_cast<std::uintptr_t>(text_end) - cursor) {
        text_cursor = reinterpret_cast<char*>(cursor) + bytes;
        return reinterpret_cast<char*>(cursor);
    }
    // Chunks double up to 1 MiB so small documents stay small; a longer text gets its own size.
    const std::size_t size = bytes > next_text_chunk ? bytes : next_text_chunk;
    if (next_text_chunk < (std::size_t{1} << 20)) next_text_chunk *= 2;
    auto* chunk = static_cast<char*>(take_chunk(size));
    if (chunk == nullptr) return nullptr;
    // The tail of the previous chunk is given up here. No rounding is needed, because the payload
    // behind the 16-byte header starts at block_align.
    text_cursor = chunk + bytes;
    text_end = chunk + size;
    return chunk;
}

std::int64_t State::add_slot(const void* pointer) noexcept {
    if (slot_count == slot_capacity) {
        const std::uint32_t capacity = slot_capacity == 0 ? 16 : slot_capacity * 2;
        // Doubling 2^31 wraps to 0 in 32 bits, which ends growth here.
        if (capacity <= slot_capacity) return -1;
        auto* table = static_cast<const void**>(take(capacity * sizeof(void*)));
        if (table == nullptr) return -1;
        if (slot_count != 0) std::memcpy(table, slot_table, slot_count * sizeof(void*));
        // Old and new table are both held until this point, so the budget must cover the two
        // together while growing.
        give(slot_table, slot_capacity * sizeof(void*));
        slot_table = table;
        slot_capacity = capacity;
        slots = slot_table;
    }
    slot_table[slot_count] = pointer;
    return slot_count++;
}

bool State::grow_blocks() noexcept {
    if (block_count == block_capacity) {
        const std::uint32_t capacity = block_capacity == 0 ? 8 : block_capacity * 2;
        auto* table = static_cast<Node**>(take(capacity * sizeof(Node*)));
        if (table == nullptr) return false;
        if (block_count != 0) std::memcpy(table, block_table, block_count * sizeof(Node*));
        give(block_table, block_capacity * sizeof(Node*));
        block_table = table;
        block_capacity = capacity;
        blocks = block_table;
    }
    // Only the table of pointers is ever copied; the nodes stay where they are when more blocks
    // arrive.
    auto* block = static_cast<Node*>(take_chunk((std::size_t{1} << shift) * sizeof(Node)));
    if (block == nullptr) return false;
    block_table[block_count++] = block;
    return true;
}

void release(State* state) noexcept {
    if (state == nullptr) return;
    for (ChunkHeader* chunk = state->chunks; chunk != nullptr;) {
        // Read before give, which may zero the header and returns its memory.
        ChunkHeader* next = chunk->next;
        state->give(chunk, chunk->bytes);
        chunk = next;
    }
    state->give(state->block_table, state->block_capacity * sizeof(Node*));
    state->give(static_cast<void*>(state->slot_table), state->slot_capacity * sizeof(void*));
    // Copied out because both are needed after the state is destroyed.
    std::pmr::memory_resource* memory = state->memory;
    const bool wipe = state->wipe;
    state->~State();
    if (wipe) wipe_bytes(state, sizeof(State));
    memory->deallocate(state, sizeof(State), block_align);
}

}  // namespace drav_json::detail
