/*
 * Lists the kernel names of the process's threads from /proc, which ties it to Linux, and resolves
 * packaged files against the directory compiled in as DRAV_PACKAGE_DIR.
 */
#include "fake_host.h"

#include "drav_test/temp_dir.h"

#include <fstream>

namespace drav_game_product_test {

std::vector<std::string> kernel_thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread that ends after being listed gives an empty name.
        std::getline(comm, name);
        names.push_back(name);
    }
    return names;
}

std::filesystem::path package_dir() {
    return std::filesystem::path(DRAV_PACKAGE_DIR);
}

std::string packaged_catalogue_path() {
    return (package_dir() / "MapCatalogue.json").string();
}

std::string read_packaged(const std::string& relative) {
    return drav_test::read_file(package_dir() / relative);
}

}  // namespace drav_game_product_test
