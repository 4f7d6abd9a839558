#pragma once
// Text from a remote peer (a service's message, an app's name or route, a
// reply body, a header) is shown to the user, and the terminal must not take
// any of it as a command: an escape sequence in a verdict could clear the
// screen and print a forged "OK".

#include <string>
#include <string_view>

namespace sdk::terminal {

/// `text` with every terminal control character replaced by its caret form,
/// as `cat -v` shows it: C0 controls other than line feed and tab become
/// "^@".."^_" (ESC is "^["), DEL "^?", and C1 controls "M-^@".."M-^_" (CSI
/// is "M-^["), whether they come as UTF-8 (U+0080..U+009F) or as a raw byte
/// outside any UTF-8 character. A CRLF pair is one line break and becomes a
/// line feed; a lone CR stays "^M", as it could overwrite what its line
/// showed. The stand-ins are plain ASCII, one column per byte, so table
/// widths stay exact. Everything else, valid UTF-8 and other invalid bytes
/// included, is kept byte for byte.
///
/// Apply it to the peer's text where it enters a message or a table cell,
/// before our own colour sequences are wrapped around it.
std::string Sanitize(std::string_view text);

/// Sanitize for a text that must stay on one line (a name, a route, a URL, a
/// state, a table cell): line feed and tab become "^J" and "^I" too (CRLF
/// "^M^J"), so the peer can neither add rows or lines of its own nor shift
/// columns. A service's message, which may span lines, takes Sanitize.
std::string SanitizeLine(std::string_view text);

}  // namespace sdk::terminal
