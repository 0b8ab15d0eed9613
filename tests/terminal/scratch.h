// A directory of a case's own under /tmp (a private TMPDIR, HOME or
// TERMINFO for the program), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>

namespace pty_harness {

class Scratch_dir {
public:
    Scratch_dir();
    ~Scratch_dir();
    Scratch_dir(const Scratch_dir&) = delete;
    Scratch_dir& operator=(const Scratch_dir&) = delete;

    // Empty if the directory could not be made.
    const std::filesystem::path& path() const { return path_; }
    // Every path below it, one a line; empty while it holds nothing.
    std::string contents() const;
    // Removes everything below it.
    void empty_out() const;

private:
    std::filesystem::path path_;
};

}  // namespace pty_harness
