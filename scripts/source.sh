# Writes the source as a tar stream to standard output: the files git tracks
# (or would track) as they stand in the working tree, or without git the whole
# tree less .git and build folders. Sourced by scripts/package and
# scripts/test-fresh; expects $root, the top of the source.

# Tracked and new files as they stand in the working tree; deleted ones are skipped.
source_files() {
    local file
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            [ -e "$root/$file" ] && printf '%s\0' "$file"
        done
}

source_tar() {
    # A copy of the source inside another checkout is not that checkout's.
    if command -v git >/dev/null && [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ]; then
        source_files | tar -C "$root" --null -T - -cf -
    else
        tar -C "$root" --exclude=./.git --exclude='./build*' -cf - .
    fi
}
