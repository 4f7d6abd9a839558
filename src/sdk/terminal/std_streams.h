#pragma once
// The process's standard input, output and error as C++ streams on file
// descriptors 0, 1 and 2, without <iostream>: that header makes every start
// construct the library's own streams and their locale, which the metadata
// query never needs. Each stream is built on first use.

#include <istream>
#include <ostream>
#include <string_view>

namespace sdk::terminal {

/// Standard output. Buffered like C's stdout: by line when descriptor 1 is a
/// terminal, else until flushed, until the input is read or error written,
/// or until the process exits through exit() or a return from main.
std::ostream& Stdout();

/// Standard error: every insertion is written at once, after whatever
/// Stdout still holds, so the two keep the order they were written in.
std::ostream& Stderr();

/// Standard input; reading it first flushes Stdout, so a question is on the
/// screen before its answer is awaited.
std::istream& Stdin();

/// Writes the text to descriptor 1 in full without building any stream
/// (after what Stdout holds, if it was ever built). False on a write error.
bool WriteStdout(std::string_view text);

/// Flushes Stdout and Stderr if they were built; builds nothing.
void FlushStandardStreams();

}  // namespace sdk::terminal
