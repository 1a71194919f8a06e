#include "RowText.h"

#include "Utf8.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>

namespace RowText {
namespace {

constexpr int TabWidth = 8;

// The pieces of a row's screen text that are not drawn with the text around them.
enum class Piece { Escape, Tab, Wide };
struct Mark {
    std::ptrdiff_t begin;
    std::ptrdiff_t end;
    Piece piece;
    Column endColumn = 0; // for a tab: the column of its stop
};

std::ptrdiff_t sizeOf(const std::u16string &text)
{
    return static_cast<std::ptrdiff_t>(text.size());
}

void appendEscape(std::u16string &out, unsigned char byte, std::vector<Mark> *marks)
{
    static const char digits[] = "0123456789ABCDEF";
    const std::ptrdiff_t begin = sizeOf(out);
    out += u'\\';
    out += u'x';
    out += static_cast<char16_t>(digits[byte >> 4]);
    out += static_cast<char16_t>(digits[byte & 15]);
    if (marks)
        marks->push_back({begin, sizeOf(out), Piece::Escape});
}

void appendCodePoint(std::u16string &out, char32_t codePoint)
{
    if (codePoint >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
        out += static_cast<char16_t>(codePoint);
    }
}

// Whether a character is drawn two columns wide, as terminals draw it: East Asian Wide and Fullwidth (CJK,
// Hangul, fullwidth forms, emoji), but no mark, which is drawn on or beside the character before it.
// NOTE: a face that lacks them takes them from a fallback face at about its own em, wider than one column of
// a fixed-pitch face and narrower than two; drawn in two columns each, they keep a long row's slices on the
// column grid and its width in columns true.
bool askWide(UChar32 codePoint)
{
    const int width = u_getIntPropertyValue(codePoint, UCHAR_EAST_ASIAN_WIDTH);
    return (width == U_EA_WIDE || width == U_EA_FULLWIDTH) && (U_GET_GC_MASK(codePoint) & U_GC_M_MASK) == 0;
}

// Whether a character is a mark that may compose with the one before it: a non-spacing or enclosing mark,
// or the vowel or final consonant of a Hangul syllable in parts.
bool askMayJoin(UChar32 codePoint)
{
    const int jamo = u_getIntPropertyValue(codePoint, UCHAR_HANGUL_SYLLABLE_TYPE);
    if (jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO)
        return true;
    return (U_GET_GC_MASK(codePoint) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

enum Trait : std::uint8_t { Wide = 1, MayJoin = 2 };

// The traits of a character. Asking ICU for each character of a row of CJK or of accents apart took twice
// as long as reading the row without it, so the answers are kept, a page of 256 characters at a time as the
// first of them comes up: a text uses few pages, and a page costs 256 bytes.
std::uint8_t traitsOf(char32_t c)
{
    struct Page {
        std::uint8_t traits[256];
    };
    static std::atomic<Page *> pages[0x110000 / 256];
    std::atomic<Page *> &slot = pages[c >> 8];
    Page *page = slot.load(std::memory_order_acquire);
    if (!page) {
        auto made = std::make_unique<Page>();
        const auto first = static_cast<UChar32>(c & ~char32_t(255));
        for (UChar32 i = 0; i < 256; ++i)
            made->traits[i] = static_cast<std::uint8_t>((askWide(first + i) ? Wide : 0) | (askMayJoin(first + i) ? MayJoin : 0));
        // Another thread may have made the page meanwhile: its answers are the same, and the first one stays.
        if (slot.compare_exchange_strong(page, made.get(), std::memory_order_acq_rel))
            page = made.release();
    }
    return page->traits[c & 255];
}

bool isWide(char32_t c)
{
    // Nothing below the Hangul letters is wide, and rows are mostly ASCII.
    return c >= 0x1100 && c <= 0x10FFFF && (traitsOf(c) & Wide) != 0;
}

enum class Tabs { Expand, Keep };

// What a row is made of, as the rows area counts columns. A joining character is a mark (an accent, a
// voicing mark, the vowel or final consonant of a Hangul syllable in parts) that composes with the
// character before it into one character, which is how it is drawn (see layoutRow).
enum class Item { Tab, Escape, Wide, Narrow, Joining };

bool mayJoin(char32_t c)
{
    // No mark comes before the combining diacritics.
    return c >= 0x300 && c <= 0x10FFFF && (traitsOf(c) & MayJoin) != 0;
}

// NFC, as the composed characters a fixed-pitch face has; null only when ICU lacks its data.
const UNormalizer2 *composition()
{
    static const UNormalizer2 *const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2 *found = unorm2_getNFCInstance(&status);
        return U_SUCCESS(status) ? found : nullptr;
    }();
    return instance;
}

// The one character that `base` and `mark` compose into, or 0 when they do not compose.
char32_t composed(char32_t base, char32_t mark)
{
    // Text that stores its accents apart uses a few letters and marks over and over, and normalizing costs
    // far more than a row's other work: the answers are kept, the last one for each slot.
    struct Pair {
        char32_t base = 0;
        char32_t mark = 0;
        char32_t together = 0;
    };
    static thread_local Pair known[512];
    Pair &slot = known[(base * 31u + mark) % std::size(known)];
    if (slot.base == base && slot.mark == mark)
        return slot.together;
    std::u16string pair;
    appendCodePoint(pair, base);
    appendCodePoint(pair, mark);
    // NOTE: the whole pair is normalized, not only looked up as a pair that composes: a mark with a
    // singleton mapping (U+0340 is U+0300) composes through the character it stands for.
    char16_t out[16];
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = composition();
    const std::int32_t length =
        nfc ? unorm2_normalize(nfc, pair.data(), static_cast<std::int32_t>(pair.size()), out, static_cast<std::int32_t>(std::size(out)), &status) : 0;
    char32_t together = 0;
    if (nfc && U_SUCCESS(status)) {
        if (length == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF))
            together = out[0];
        else if (length == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
            together = 0x10000 + ((char32_t(out[0]) - 0xD800) << 10) + (char32_t(out[1]) - 0xDC00);
    }
    slot = {base, mark, together};
    return together;
}

// A piece of text in NFC; as it was when it is so already, which is nearly always.
std::u16string normalized(std::u16string text)
{
    // Below the combining diacritics every character is in NFC whatever follows it, and most rows are
    // such text: they need not load the normalizer's data at all.
    if (std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x300; }))
        return text;
    const UNormalizer2 *nfc = composition();
    if (!nfc || text.size() > static_cast<std::size_t>(INT32_MAX / 4))
        return text;
    const auto length = static_cast<std::int32_t>(text.size());
    UErrorCode status = U_ZERO_ERROR;
    if (unorm2_spanQuickCheckYes(nfc, text.data(), length, &status) == length || U_FAILURE(status))
        return text;
    std::u16string out(text.size() + 8, u'\0');
    status = U_ZERO_ERROR;
    std::int32_t written = unorm2_normalize(nfc, text.data(), length, out.data(), static_cast<std::int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(written), u'\0');
        status = U_ZERO_ERROR;
        written = unorm2_normalize(nfc, text.data(), length, out.data(), written, &status);
    }
    if (U_FAILURE(status))
        return text;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// Walks the row from its start, item by item, while the column reached is below `endColumn`: calls
// visit(item, column, width, byte, codePoint) for each, where `byte` is an escape's byte and `codePoint` a
// character's. A tab reaches the next column of eight, an escaped byte takes four columns, a wide character
// two, a joining character none (it is walked even at `endColumn`, with the character it joins) and any
// other character one, a mark that composes with nothing included. Gives the column reached.
template <typename Visit>
Column walkColumns(std::string_view bytes, Column endColumn, Visit &&visit)
{
    Column column = 0;
    std::size_t i = 0;
    char32_t joinable = 0; // the character a mark after it may compose with; 0 when there is none
    while (i < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // At endColumn only a mark may still come, to join the character before it (no mark is ASCII).
        if (column >= endColumn && (joinable == 0 || byte < 0x80))
            break;
        if (byte == '\t') {
            const Column spaces = TabWidth - column % TabWidth;
            visit(Item::Tab, column, spaces, byte, char32_t(0));
            column += spaces;
            ++i;
            joinable = 0;
            continue;
        }
        char32_t codePoint = 0;
        const auto length = static_cast<std::size_t>(Utf8::SequenceAt(bytes.data() + i, bytes.data() + bytes.size(), codePoint));
        // C1 controls decode but would paint as nothing: each of their bytes is an escape, as is a byte that
        // begins no valid sequence and a C0 control.
        const bool escaped = length == 0 || codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint < 0xA0);
        if (escaped) {
            for (std::size_t k = 0, count = std::max<std::size_t>(length, 1); k < count && column < endColumn; ++k) {
                visit(Item::Escape, column, Column(4), static_cast<unsigned char>(bytes[i + k]), char32_t(0));
                column += 4;
            }
            i += std::max<std::size_t>(length, 1);
            joinable = 0;
            continue;
        }
        if (joinable != 0 && mayJoin(codePoint)) {
            if (const char32_t together = composed(joinable, codePoint)) {
                visit(Item::Joining, column, Column(0), byte, codePoint);
                joinable = together;
                i += length;
                continue;
            }
        }
        if (column >= endColumn)
            break;
        const bool wide = isWide(codePoint);
        visit(wide ? Item::Wide : Item::Narrow, column, Column(wide ? 2 : 1), byte, codePoint);
        column += wide ? 2 : 1;
        i += length;
        joinable = codePoint;
    }
    return column;
}

// Appends to `out` the screen text of the row's columns [firstColumn, endColumn), reading the row from its
// start only as far as needed, and gives the column where the text taken begins (the row's width in columns
// when it ends before firstColumn). A tab or an escape that reaches across either end is taken whole.
Column appendColumns(std::string_view bytes, Column firstColumn, Column endColumn, Tabs tabs, std::u16string &out,
                     std::vector<Mark> *marks)
{
    Column start = -1;
    bool previousTaken = true; // a joining character goes with the character before it
    const Column reached = walkColumns(bytes, endColumn, [&](Item item, Column column, Column width,
                                                             unsigned char byte, char32_t codePoint) {
        const bool taken = item == Item::Joining ? previousTaken && column >= firstColumn : column + width > firstColumn;
        previousTaken = taken;
        if (!taken)
            return;
        if (start < 0)
            start = column;
        const std::ptrdiff_t begin = sizeOf(out);
        switch (item) {
        case Item::Tab:
            if (tabs == Tabs::Keep) {
                out += u'\t';
            } else {
                out.append(static_cast<std::size_t>(width), u' ');
                if (marks)
                    marks->push_back({begin, sizeOf(out), Piece::Tab, column + width});
            }
            break;
        case Item::Escape: appendEscape(out, byte, marks); break;
        case Item::Wide:
        case Item::Narrow:
        case Item::Joining:
            appendCodePoint(out, codePoint);
            if (item == Item::Wide && marks)
                marks->push_back({begin, sizeOf(out), Piece::Wide});
            // Drawn with the wide character it joins, so that the two may be drawn as one.
            if (item == Item::Joining && marks && !marks->empty() && marks->back().piece == Piece::Wide
                && marks->back().end == begin)
                marks->back().end = sizeOf(out);
            break;
        }
    });
    return start >= 0 ? start : reached;
}

// Room for the screen text of the columns [firstColumn, endColumn): their count and a little for an item
// taken whole across an edge, but never more than the row could show (a tab's eight spaces a byte).
// NOTE: the columns may be any numbers, EndOfRow among them: counted in unsigned, their difference never
// overflows.
std::size_t sliceRoom(std::string_view bytes, Column firstColumn, Column endColumn)
{
    const std::uint64_t columns = endColumn > firstColumn
        ? static_cast<std::uint64_t>(endColumn) - static_cast<std::uint64_t>(firstColumn)
        : 0;
    const std::uint64_t most = std::min<std::uint64_t>(bytes.size(), std::numeric_limits<Column>::max() / 16) * TabWidth;
    return static_cast<std::size_t>(std::min(columns, most)) + 8;
}

void keepEscapes(const std::vector<Mark> &marks, Escapes *escapes)
{
    if (!escapes)
        return;
    for (const Mark &mark : marks)
        if (mark.piece == Piece::Escape)
            escapes->emplace_back(mark.begin, mark.end);
}

} // namespace

std::u16string displayText(std::string_view bytes, Escapes *escapes)
{
    std::u16string out;
    out.reserve(bytes.size());
    std::vector<Mark> marks;
    appendColumns(bytes, 0, EndOfRow, Tabs::Expand, out, escapes ? &marks : nullptr);
    keepEscapes(marks, escapes);
    return out;
}

std::u16string displaySlice(std::string_view bytes, Column firstColumn, Column endColumn, Column &startColumn,
                            Escapes *escapes)
{
    std::u16string out;
    out.reserve(sliceRoom(bytes, firstColumn, endColumn));
    std::vector<Mark> marks;
    startColumn = appendColumns(bytes, firstColumn, endColumn, Tabs::Expand, out, escapes ? &marks : nullptr);
    keepEscapes(marks, escapes);
    return out;
}

std::u16string copiedText(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    appendColumns(bytes, 0, EndOfRow, Tabs::Keep, out, nullptr);
    return out;
}

Column columnCount(std::string_view bytes)
{
    std::u16string none;
    return appendColumns(bytes, EndOfRow, EndOfRow, Tabs::Expand, none, nullptr);
}

Layout layoutRow(std::string_view bytes, Column firstColumn, Column endColumn, int cell, const TextWidth &width)
{
    cell = std::max(1, cell);
    std::u16string text;
    std::vector<Mark> marks;
    Column startColumn = 0;
    if (bytes.size() <= WholeRowBytes) {
        text.reserve(bytes.size());
        appendColumns(bytes, 0, EndOfRow, Tabs::Expand, text, &marks);
    } else {
        text.reserve(sliceRoom(bytes, firstColumn, endColumn));
        startColumn = appendColumns(bytes, firstColumn, endColumn, Tabs::Expand, text, &marks);
    }
    // NOTE: a tab is a segment separator that the bidirectional algorithm never reorders across, but the
    // spaces it is drawn as are not: drawn in one piece, a right-to-left field would trade places with its
    // neighbours. So nothing is drawn across a tab; a field's own text, its direction controls included,
    // is still drawn in one piece up to an escape and reads right to left where it should.
    Layout layout;
    int x = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(startColumn) * cell, INT32_MAX / 2));
    const auto addRun = [&](std::ptrdiff_t begin, std::ptrdiff_t end, bool escape, int advance) {
        // A letter followed by its accent as a separate mark (as some systems store names) is drawn as the one
        // character it stands for: a fixed-pitch face often lacks the marks themselves, and a mark taken from
        // another face lands beside its letter instead of on it.
        std::u16string piece = text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        Run run{escape ? std::move(piece) : normalized(std::move(piece)), x, escape};
        x += advance >= 0 ? advance : width(run.text);
        layout.runs.push_back(std::move(run));
    };
    std::ptrdiff_t position = 0;
    for (const Mark &mark : marks) {
        if (position < mark.begin)
            addRun(position, mark.begin, false, -1);
        switch (mark.piece) {
        case Piece::Tab:
            // To the stop itself: text before it may be drawn narrower than its columns (marks that combine,
            // characters of no width, a fallback face), and the next field still begins on its stop.
            x = std::max(x + cell, static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(mark.endColumn) * cell,
                                                                       INT32_MAX / 2)));
            break;
        case Piece::Escape: addRun(mark.begin, mark.end, true, -1); break;
        case Piece::Wide: addRun(mark.begin, mark.end, false, 2 * cell); break;
        }
        position = mark.end;
    }
    if (position < sizeOf(text))
        addRun(position, sizeOf(text), false, -1);
    layout.end = x;
    return layout;
}

} // namespace RowText
