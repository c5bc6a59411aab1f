#pragma once
// The three standard descriptors as the program starts with them.
namespace quarn::trovik_main {

// A standard descriptor the caller closed (`quarn_trovik >&-`) is taken by /dev/null before
// anything else opens a file: the next file opened would otherwise get its number, and the
// answers meant for standard output would be written into it (a scan file, the history's lock).
// Standard output is held open for reading only, so that writing the answers still fails and
// the command mode can say so.
void hold_standard_descriptors();

}  // namespace quarn::trovik_main
