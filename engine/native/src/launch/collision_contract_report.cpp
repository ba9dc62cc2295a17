/*
 * Handles a command-line option that writes a collision contract report as one line of JSON. The
 * run function checks the arguments, has the product fill a record, admits it only if every
 * expected outcome holds, and formats it into a fixed buffer before opening the output. A rejected
 * record therefore leaves an existing report untouched. Each failure prints a message and returns
 * 1; success returns 0.
 */
#include "drav_core/hex.h"
#include "drav_native/launch/process_entry.h"

#include <cstdio>
#include <cstring>

namespace {

using drav_entry_abi::CollisionContractRecordV1;

constexpr const char* kOption = "--collision-contract-report";
constexpr std::size_t kDocumentBytes = 512;

// Version and size come first, since the other fields mean nothing under a different layout. The
// four outcome flags must be exactly 1, which lets the report state its matrix as fixed text.
// Requiring hexadecimal digits also means the identity needs no JSON escaping.
bool admissible(const CollisionContractRecordV1& record) {
    if (record.version != drav_entry_abi::kCollisionContractRecordVersion ||
        record.size != sizeof record)
        return false;
    for (const char c : record.product_identity)
        if (!drav_core::hex::is_digit(c)) return false;
    return record.shape_count >= 1 &&
           record.shape_count <= drav_native::kMaxCollisionContractShapes &&
           record.shield_radius_millimeters != 0 && record.old_aabb_corner_clear == 1 &&
           record.admitted_hull_hit == 1 && record.shield_outside_clear == 1 &&
           record.shield_inside_hit == 1;
}

std::int32_t fail(const char* message) {
    std::fputs(message, stderr);
    return 1;
}

}  // namespace

extern "C" std::int32_t collisionContractReportRequested(std::int32_t argument_count,
                                                         const char* const* arguments) {
    return argument_count >= 2 && arguments != nullptr && arguments[1] != nullptr &&
                   std::strcmp(arguments[1], kOption) == 0
               ? 1
               : 0;
}

extern "C" std::int32_t collisionContractReportRun(std::int32_t argument_count,
                                                   const char* const* arguments) {
    if (collisionContractReportRequested(argument_count, arguments) == 0) return 1;
    if (argument_count != 3 || arguments[2] == nullptr || arguments[2][0] == '\0') {
        std::fprintf(stderr, "Usage: %s %s <report-path>\n",
                     arguments[0] != nullptr ? arguments[0] : "Game", kOption);
        return 1;
    }

    CollisionContractRecordV1 record;
    // A field the product leaves unwritten stays 0 and is refused, for instance a shape count
    // below 1.
    std::memset(&record, 0, sizeof record);
    if (dravCollisionContractReportV1(&record) != drav_entry_abi::kCollisionContractWritten ||
        !admissible(record))
        return fail("collision contract report: product evidence rejected\n");

    char document[kDocumentBytes];
    // The identity fills its array without a terminating NUL, so the precision bounds the read.
    const int length = std::snprintf(
        document, sizeof document,
        "{\"schema\":\"drav-collision-contract-report-v1\",\"productIdentity\":\"%.*s\","
        "\"shapeCount\":%u,\"shieldRadiusMillimeters\":%u,\"matrix\":{\"oldAabbCorner\":"
        "\"clear\",\"admittedHull\":\"hit\",\"shieldOutside\":\"clear\",\"shieldInside\":"
        "\"hit\"}}\n",
        static_cast<int>(sizeof record.product_identity), record.product_identity,
        record.shape_count, record.shield_radius_millimeters);
    // snprintf returns the length it needed, so 512 or more means the text was cut off.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof document)
        return fail("collision contract report: document capacity exceeded\n");

    std::FILE* output = std::fopen(arguments[2], "wbe");
    if (output == nullptr) return fail("collision contract report: cannot open output path\n");
    const std::size_t written = std::fwrite(document, 1, static_cast<std::size_t>(length), output);
    // Buffered bytes may reach the file only on closing, so a failed close counts as a failed
    // write. Closing before either result is tested releases the stream on both paths.
    const bool closed = std::fclose(output) == 0;
    if (written != static_cast<std::size_t>(length) || !closed)
        return fail("collision contract report: output write failed\n");
    return 0;
}
