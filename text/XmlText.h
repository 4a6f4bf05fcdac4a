// Text of the run (script lines, console output, messages) made fit for an XML 1.0 document
// in UTF-8: a byte sequence that is valid UTF-8 stays, any other byte is a Windows-1250 letter
// (the console's code page outside a UTF-8 locale) and becomes its UTF-8 form; C0 controls
// that XML forbids even as references (a live display's backspaces) become caret notation
// (^H), and the markup characters their entities.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// For element content (line breaks kept, CR as a reference) or, with attribute set, for an
// attribute value in double quotes (tabs and line breaks as references too).
std::string xmlText(std::string_view text, bool attribute);

}  // namespace vorn
