/*
 * Cuts, extends and normalises text held as bytes in one pass each, keeping no state between
 * calls.
 */
#include "TextArea.h"

namespace TextLines {

// The views point into the bytes of `text`, so those must outlive the result.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t begin = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(text.substr(begin, i - begin));
            // A CR LF pair is stepped over whole; otherwise "a\r\nb" would give an empty line
            // between a and b.
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            begin = i;
        } else {
            ++i;
        }
    }
    // "a\n" leaves `begin` at the end and adds nothing, while "a\n\n" has already given "a" and
    // "".
    if (begin < text.size())
        lines.push_back(text.substr(begin));
    return lines;
}

std::string appendLine(std::string_view text, std::string_view line)
{
    std::string result(text);
    // The text keeps its ending style: "a" plus "b" gives "a\r\nb", still without a final break.
    if (text.empty() || text.back() == '\n' || text.back() == '\r') {
        result.append(line);
        result.append("\r\n");
    } else {
        result.append("\r\n");
        result.append(line);
    }
    return result;
}

std::string normalizeLineBreaks(std::string_view text)
{
    std::string result;
    // Spare room for one added byte per 16; with more lone breaks the string simply grows.
    result.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            // Skipping the LF of a pair leaves already normalised text unchanged.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            result.append("\r\n");
        } else if (c == '\n') {
            result.append("\r\n");
        } else {
            result.push_back(c);
        }
    }
    return result;
}

} // namespace TextLines
