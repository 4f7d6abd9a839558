#pragma once
// The standard descriptors as the terminal code sees them: whether one is a
// terminal, writing and reading its bytes, the colour decision and input
// that is not shown while typed. Text is UTF-8 on every system; a console
// that counts in other units is converted to and from here.

#include <cstddef>
#include <string_view>

namespace sdk::platform {

inline constexpr int kStdinDescriptor = 0;
inline constexpr int kStdoutDescriptor = 1;
inline constexpr int kStderrDescriptor = 2;

/// Whether the descriptor is a terminal (a console).
bool IsTerminal(int descriptor);

/// Writes all of the bytes, across short writes and interrupted calls.
/// False on a write error.
bool WriteAll(int descriptor, const char* data, size_t size);

/// Reads at most size bytes: the number read, 0 at the end of the input,
/// -1 on an error. Waits until at least one byte or the end is there.
long ReadSome(int descriptor, char* buffer, size_t size);

/// Whether standard output is a terminal that shows colour sequences, making
/// it do so where that needs switching on. Called once, at start-up.
bool PrepareColorOutput();

/// Stops the terminal behind the descriptor from showing what is typed,
/// until ShowInput. From then on an interrupt puts the terminal back and
/// ends the process with exit code 2. False, with nothing changed, when the
/// descriptor is no terminal.
bool HideInput(int descriptor);

/// Puts back the terminal that HideInput changed, and the interrupt's
/// previous handling.
void ShowInput();

}  // namespace sdk::platform
