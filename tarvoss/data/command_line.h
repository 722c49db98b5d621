#pragma once

// The guide's only command-line options: --help and --version print and end the program before
// anything else happens (no display needed, no file read or written, no running guide raised).
// Any other argument is left to the window system's own options, as before.

#include <optional>

// The exit code when argv asks for help or the version (after printing it), nothing otherwise.
std::optional<int> HandleInfoOption(int argc, char** argv);
