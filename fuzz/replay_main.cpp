// Runs the fuzz target over saved inputs, for builds without libFuzzer: each argument is a file or a
// folder of files.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_target.hpp"

namespace {

// Runs the fuzz target over the bytes of `file`; false, saying so on standard error, where the file
// cannot be read.
bool replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.is_open() || in.bad()) {
        std::fprintf(stderr, "keys_fuzz: cannot read %s\n", file.string().c_str());
        return false;
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

// Replays every input named, and fails where one could not be read or none was found.
int main(int argc, char** argv)
{
    int count = 0;
    bool all_read = true;
    const auto replay_one = [&](const std::filesystem::path& file) {
        if (replay(file))
            ++count;
        else
            all_read = false;
    };
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path arg = argv[k];
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file())
                    replay_one(entry.path());
        } else {
            replay_one(arg);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return all_read && count > 0 ? 0 : 1;
}
