// Directories of a case's own, made with mkdtemp and removed at the end.
#include "scratch.h"

#include <cstdlib>

namespace pty_harness {

Scratch_dir::Scratch_dir()
{
    std::string pattern = "/tmp/zarn-case-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
}

Scratch_dir::~Scratch_dir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::string Scratch_dir::contents() const
{
    std::string listing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_))
        listing += entry.path().string() + "\n";
    return listing;
}

void Scratch_dir::empty_out() const
{
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        std::filesystem::remove_all(entry.path());
}

}  // namespace pty_harness
