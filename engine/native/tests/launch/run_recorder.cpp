/*
 * Takes the place of the desktop host's run, writes what it was handed to small files in a folder
 * and answers a preset status. install_run_recorder keeps the folder and status in file-wide
 * variables, because record_run has no parameter that could carry them, and then registers
 * record_run; it therefore has to be called before the launch under test. A run writes the record,
 * plan, contents and storage first, then the process state. A null record ends the run after the
 * first file.
 */
#include "run_recorder.h"

#include "drav_native/storage/storage_paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace drav_native_test {

namespace {

std::string record_folder;
std::int32_t record_status = 0;

void write_file(const std::string& name, const std::string& bytes) {
    std::FILE* file = std::fopen((record_folder + "/" + name).c_str(), "wb");
    // A file that cannot be opened is skipped silently, so a test sees it as absent from the
    // folder.
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

std::int32_t record_run(const drav_entry_abi::RawApplicationDescriptorV1*,
                        const drav_entry_abi::RawApplicationEntryTableV1*,
                        const drav_native::DesktopRunRecordV1* record) {
    if (record == nullptr) {
        write_file("record", "null");
        return record_status;
    }
    write_file("record", "version=" + std::to_string(record->version) +
                             " size=" + std::to_string(record->size) +
                             " plan=" + (record->launch_plan != nullptr ? "set" : "null") +
                             " plan-length=" + std::to_string(record->launch_plan_length));
    if (record->launch_plan != nullptr)
        write_file("plan", std::string(reinterpret_cast<const char*>(record->launch_plan),
                                       record->launch_plan_length));
    const drav_native::ContentBindingsTableV1* table = record->bindings;
    if (table != nullptr) {
        // Each content takes up to two calls: the first passes a null buffer of capacity 0 to
        // learn the length, the second fills a buffer of that size. A length of 0 skips the second
        // call and still writes an empty content file, which keeps it distinct from the .code file
        // of a failure.
        for (const std::uint32_t number : {1U, 3U, 4U, 5U}) {
            std::uint64_t length = 0;
            std::int32_t code =
                table->content.read_content(table->content.context, number, nullptr, 0, &length);
            std::string bytes(length, '\0');
            if (code == 0 && length != 0)
                code = table->content.read_content(table->content.context, number,
                                                   reinterpret_cast<std::uint8_t*>(bytes.data()),
                                                   bytes.size(), &length);
            // The second call sets the length again, so the bytes are cut to what it reported.
            if (code == 0)
                write_file("content-" + std::to_string(number), bytes.substr(0, length));
            else
                write_file("content-" + std::to_string(number) + ".code",
                           "code=" + std::to_string(code));
        }
        if (table->storage != nullptr) {
            std::string storage;
            for (std::uint32_t i = 0; i < drav_native::kStorageSlotCount; ++i)
                storage += "slot" + std::to_string(i) + "=" + table->storage->slots[i] + "\n";
            storage += std::string("short=") + table->storage->short_name + "\n";
            storage += std::string("long=") + table->storage->long_name + "\n";
            storage += std::string("label=") + table->storage->screenshot_label + "\n";
            write_file("storage", storage);
        }
    }
    char directory[4096];
    write_file("working-directory",
               ::getcwd(directory, sizeof directory) != nullptr ? directory : "unavailable");
    std::vector<std::string> variables;
    // clearenv() leaves no array at all.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "DRAV_", 5) == 0) variables.emplace_back(*entry);
    // Sorting makes the file independent of the order in environ, so its text can be compared
    // directly.
    std::sort(variables.begin(), variables.end());
    std::string environment;
    for (const auto& variable : variables)
        environment += variable + "\n";
    write_file("environment", environment);
    return record_status;
}

}  // namespace

void install_run_recorder(const std::string& folder, std::int32_t status) {
    record_folder = folder;
    record_status = status;
    drav_native::replace_desktop_host_run(&record_run);
}

}  // namespace drav_native_test
