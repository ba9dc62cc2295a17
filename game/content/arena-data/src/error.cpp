/*
 * Turns the arena's error values into text. Streaming an error struct prints its debug form, while
 * streaming an ArenaErrorKind prints the bare name. Collision query errors have two forms:
 * to_string gives a sentence for people and to_debug_string a short form that names the kind.
 */
#include <ostream>

#include "arena_data/collision_query.h"
#include "arena_data/error.h"
#include "arena_data/portable_map_error.h"

namespace arena_data {

std::string_view to_string(ArenaErrorKind kind) noexcept {
    switch (kind) {
        case ArenaErrorKind::InvalidJson:
            return "InvalidJson";
        case ArenaErrorKind::UnsupportedSchema:
            return "UnsupportedSchema";
        case ArenaErrorKind::ValidationFailed:
            return "ValidationFailed";
        case ArenaErrorKind::AllocationFailed:
            return "AllocationFailed";
    }
    // Reached only when the value matches no enumerator above. Having no default label lets
    // compilers warn when a new enumerator is left out of the switch.
    return "ArenaErrorKind(?)";
}

std::string to_debug_string(const ArenaError& error) {
    std::string text = "ArenaError { kind: ";
    text += to_string(error.kind);
    text += ", message: \"";
    // The message is inserted as it is, without escaping quotes, so the result is for reading
    // rather than parsing.
    text += error.message;
    text += "\" }";
    return text;
}

std::ostream& operator<<(std::ostream& out, ArenaErrorKind kind) {
    return out << to_string(kind);
}

std::ostream& operator<<(std::ostream& out, const ArenaError& error) {
    return out << to_debug_string(error);
}

std::string to_debug_string(const PortableMapError& error) {
    // The kind appears as a number here, unlike in ArenaError, where it is a name.
    return "PortableMapError { kind: " + std::to_string(error.kind) + ", message: \"" +
           std::string(error.message) + "\" }";
}

std::ostream& operator<<(std::ostream& out, const PortableMapError& error) {
    return out << to_debug_string(error);
}

std::string to_string(const ArenaCollisionQueryError& error) {
    switch (error.kind) {
        case ArenaCollisionQueryErrorKind::Allocation:
            return "arena collision query allocation failed";
        case ArenaCollisionQueryErrorKind::InvalidInput:
            // The stored text completes the sentence, so it should be a noun phrase: "category
            // mask" gives "arena collision query category mask is invalid".
            return "arena collision query " + std::string(error.what) + " is invalid";
        case ArenaCollisionQueryErrorKind::InvalidPreparedData:
            return "arena collision query found inconsistent prepared data";
    }
    return "arena collision query failed";
}

std::string to_debug_string(const ArenaCollisionQueryError& error) {
    switch (error.kind) {
        case ArenaCollisionQueryErrorKind::Allocation:
            return "Allocation";
        case ArenaCollisionQueryErrorKind::InvalidInput:
            return "InvalidInput(\"" + std::string(error.what) + "\")";
        case ArenaCollisionQueryErrorKind::InvalidPreparedData:
            return "InvalidPreparedData";
    }
    return "ArenaCollisionQueryError(?)";
}

std::ostream& operator<<(std::ostream& out, const ArenaCollisionQueryError& error) {
    return out << to_debug_string(error);
}

}  // namespace arena_data
