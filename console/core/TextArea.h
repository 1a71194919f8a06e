// What every text area of the window offers: its whole text as bytes and its lines.
//
// A text is lines separated by CR LF. Cutting it into lines follows the rules users know from the
// settings files: CR LF, a lone CR and a lone LF each end a line; a text that ends with a line break has
// no empty line after it, and an empty text has no lines.
#pragma once

#include "LineList.h"

#include <string>
#include <string_view>
#include <vector>

class TextArea : public LineList {
public:
    // The whole content as bytes in the 8-bit code page, lines separated by CR LF.
    virtual std::string text() const = 0;
    virtual void setText(std::string_view bytes) = 0;
};

namespace TextLines {

// The lines of `text`, without their line breaks.
std::vector<std::string_view> split(std::string_view text);
// `text` with `line` as its new last line: when the text is empty or ends with a line break, the line
// and a CR LF follow; otherwise a CR LF and the line.
std::string appendLine(std::string_view text, std::string_view line);
// Every CR LF, lone CR and lone LF turned into CR LF.
std::string normalizeLineBreaks(std::string_view text);

} // namespace TextLines
