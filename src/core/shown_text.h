// A name given by the user or read from the system (a port, an image or records file, a
// port's description, a text read back from a records file) as a line meant for people may
// hold it. A terminal acts on control bytes, and a script that reads the console line by line
// would trust a line that a name's line break began; so no control byte gets through as it
// is. The JSON records carry names byte for byte instead (json_text.h).
#pragma once

#include <string>
#include <string_view>

namespace tellwick {

// `text` with every control character written out: line feed, carriage return and tab as
// \n, \r and \t, the other C0 bytes and DEL as \xNN, the C1 characters (U+0080 to U+009F)
// as \u00NN, the characters that turn the direction of the text after them (U+202E and its
// kin) and the line and paragraph separators as \uNNNN, and a byte that is not part of well-formed
// UTF-8 as \xNN. Well-formed UTF-8 otherwise stays as it is, backslashes included
// (C:\fw\image.bin). The result holds no control byte and is valid UTF-8, so showing it again
// changes nothing.
std::string ShownText(std::string_view text);

}  // namespace tellwick
