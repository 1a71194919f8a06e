// The version block itself (the 32-bit UTF-16 VS_VERSIONINFO layout): the buffer a query needs, and the
// query, wherever the block came from.
#include "ByteFields.h"
#include "Utf8.h"

#include <cstring>

namespace VersionResource {
namespace {

using Detail::alignUp;
using Detail::le16;
using Detail::NodeHeaderSize;

// One node of the block, all positions relative to the block's start (which is 4-byte aligned).
struct Node {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::uint32_t key = 0;      // first UTF-16 unit of the key
    std::uint32_t keyUnits = 0; // without its NUL
    std::uint32_t value = 0;
    std::uint32_t children = 0;
};

// Reads the node at `start`, which must end by `limit`. False for a node that is too short, too long or
// whose key has no NUL before the node's end.
bool readNode(const std::uint8_t *block, std::uint32_t start, std::uint32_t limit, Node &node)
{
    if (start > limit || limit - start < NodeHeaderSize)
        return false;
    const std::uint16_t length = le16(block + start);
    if (length < NodeHeaderSize || length > limit - start)
        return false;
    node.start = start;
    node.end = start + length;
    node.valueLength = le16(block + start + 2);
    node.type = le16(block + start + 4);
    node.key = start + NodeHeaderSize;
    std::uint32_t at = node.key;
    while (true) {
        if (node.end - at < 2)
            return false;
        if (le16(block + at) == 0)
            break;
        at += 2;
    }
    node.keyUnits = (at - node.key) / 2;
    node.value = static_cast<std::uint32_t>(alignUp(at + 2, 4));
    // NOTE: a text value's wValueLength counts characters, so the children come after twice that many
    // bytes. Compilers that count bytes there only do so on leaves, whose children we never look for.
    const std::uint64_t valueBytes = node.type == 1 ? 2ull * node.valueLength : node.valueLength;
    const std::uint64_t children = alignUp(node.value + valueBytes, 4);
    node.children = children > node.end ? node.end : static_cast<std::uint32_t>(children);
    return true;
}

char16_t foldCase(char16_t unit)
{
    if ((unit >= u'a' && unit <= u'z') || (unit >= 0xE0 && unit <= 0xFE && unit != 0xF7))
        return static_cast<char16_t>(unit - 0x20);
    return unit;
}

bool keyMatches(const std::uint8_t *block, const Node &node, const char *part, const char *partEnd)
{
    std::uint32_t unit = 0;
    while (part < partEnd) {
        char16_t units[2];
        const int count = Utf8::Decode(part, partEnd, units);
        for (int i = 0; i < count; ++i, ++unit) {
            if (unit >= node.keyUnits)
                return false;
            if (foldCase(static_cast<char16_t>(le16(block + node.key + 2 * unit))) != foldCase(units[i]))
                return false;
        }
    }
    return unit == node.keyUnits;
}

bool findChild(const std::uint8_t *block, const Node &parent, const char *part, const char *partEnd, Node &child)
{
    std::uint32_t at = parent.children;
    while (parent.end - at >= NodeHeaderSize) {
        if (le16(block + at) == 0)
            return false;
        if (!readNode(block, at, parent.end, child))
            return false;
        if (keyMatches(block, child, part, partEnd))
            return true;
        // Every node is at least a header long, so the scan always moves forward.
        const std::uint64_t next = alignUp(child.end, 4);
        if (next >= parent.end)
            return false;
        at = static_cast<std::uint32_t>(next);
    }
    return false;
}

// Converts UTF-16 to UTF-8; a lone surrogate becomes U+FFFD (see Utf8::Encode). At most three bytes per unit.
std::uint32_t toUtf8(const std::uint8_t *units, std::uint32_t count, char *out)
{
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        char32_t codePoint = le16(units + 2 * i);
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < count) {
            const char32_t low = le16(units + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        written += static_cast<std::uint32_t>(Utf8::Encode(codePoint, out + written));
    }
    return written;
}

std::uint32_t textAreaOffset(std::uint32_t blockLength) { return static_cast<std::uint32_t>(alignUp(blockLength, 4)); }

} // namespace

std::uint32_t BufferSizeFor(std::uint32_t blockLength)
{
    // A text of n UTF-16 bytes at block offset x becomes at most 1.5n + 1 bytes at 2x in the text area;
    // those places never overlap, and 2 * (block length) + 4 holds them all.
    return textAreaOffset(blockLength) + 2 * textAreaOffset(blockLength) + 4;
}

bool QueryValue(const void *data, const char *subBlock, void **buffer, std::uint32_t *length)
{
    if (data == nullptr || subBlock == nullptr || buffer == nullptr)
        return false;
    const auto *block = static_cast<const std::uint8_t *>(data);
    Node node;
    if (!readNode(block, 0, le16(block), node))
        return false;
    const char *at = subBlock;
    while (*at != '\0') {
        while (*at == '\\')
            ++at;
        if (*at == '\0')
            break;
        const char *partEnd = at;
        while (*partEnd != '\0' && *partEnd != '\\')
            ++partEnd;
        Node child;
        if (!findChild(block, node, at, partEnd, child))
            return false;
        node = child;
        at = partEnd;
    }

    const std::uint32_t valueRoom = node.value < node.end ? node.end - node.value : 0;
    if (node.type != 1) {
        *buffer = const_cast<std::uint8_t *>(block) + (valueRoom != 0 ? node.value : node.end);
        if (length != nullptr)
            *length = node.valueLength < valueRoom ? node.valueLength : valueRoom;
        return true;
    }
    // The text runs up to its first NUL, never past wValueLength characters nor the node's end. Compilers
    // that count bytes in wValueLength give a bound twice too large, which the node's end still limits.
    std::uint32_t units = 0;
    const std::uint32_t maxUnits = valueRoom / 2 < node.valueLength ? valueRoom / 2 : node.valueLength;
    while (units < maxUnits && le16(block + node.value + 2 * units) != 0)
        ++units;
    // NOTE: like VerQueryValueA, the query writes its 8-bit text into the caller's buffer, at a place of
    // its own for each value.
    char *text = reinterpret_cast<char *>(const_cast<std::uint8_t *>(block)) + textAreaOffset(le16(block)) +
                 2 * node.value;
    const std::uint32_t written = toUtf8(block + node.value, units, text);
    text[written] = '\0';
    *buffer = text;
    if (length != nullptr)
        *length = written == 0 ? 0 : written + 1;
    return true;
}

} // namespace VersionResource
