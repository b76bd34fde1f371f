// Usage: startup_host
// Loads Ormisto.so from the folder of this executable and looks up its exports.
// Prints "loaded" when the module came up and its exports can be called; exits
// 1 when the module cannot be opened. The module's own start-up may end the
// process before that (exit code 0, message on standard error).
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

int main(int argc, char** argv) {
    if (argc > 1) {
        const bool help = std::string_view(argv[1]) == "--help";
        std::fputs(
            "usage: startup_host\n"
            "  Loads Ormisto.so from this program's folder and prints \"loaded\" when\n"
            "  its exports can be called; exits 1 when the module cannot be opened.\n",
            help ? stdout : stderr);
        return help ? 0 : 2;
    }
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const auto module = folder / "Ormisto.so";
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", module.c_str(), dlerror());
        return 1;
    }
    const bool exports =
        dlsym(handle, "StartAutoTerm") != nullptr && dlsym(handle, "StopAutoTerm") != nullptr;
    std::printf("loaded%s\n", exports ? "" : " without exports");
    std::fflush(stdout);
    dlclose(handle);
    return exports ? 0 : 1;
}
