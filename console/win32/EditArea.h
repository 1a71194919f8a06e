// A text area over a multi-line EDIT control: its text as bytes with CR LF, its lines.
//
// The control holds the text in the ANSI code page and gives it back through the A functions. A text set
// here is kept as the very bytes it was given for as long as the user leaves it alone: a code page with
// two-byte characters may not give every byte sequence back.
//
// A zero byte would end the control's copy of the text, and what follows it would be neither shown nor
// kept: it shows as the escape "\x00", as in the rows area. Once the user edits the text, a line that still
// shows as it was set keeps its bytes, zero bytes and all; a line the user edited is what it shows.
//
// NOTE: the control wraps a line by measuring all of the line that is left for every screen line it makes,
// so a line of a few hundred kilobytes took minutes to show and each key typed in it as long. Where the area
// wraps, a line longer than MaxLineLength bytes is cut into pieces about as long as a screen line of the
// area, joined by the control's own soft line breaks (CR CR LF), which are none of the text's: the control
// then measures each piece about once. The breaks are taken out of the text, and of what is copied; a paste
// goes in cut the same way. Shorter lines the control wraps itself, by words.
#pragma once

#include "TextArea.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class EditArea final : public TextArea {
public:
    EditArea() = default;
    EditArea(const EditArea &) = delete;
    EditArea &operator=(const EditArea &) = delete;

    // Takes over the keys of `edit` that the window decides: Tab and Escape always go to the window (Tab to
    // the next area, as in a dialog), and where `onEnter` is given Enter calls it and adds no line break.
    void attach(HWND edit, std::function<void()> onEnter = {});
    HWND handle() const { return edit_; }

    std::string text() const override;
    // The text becomes `bytes` and counts as not changed by the user.
    void setText(std::string_view bytes) override;

    std::size_t lineCount() const override;
    std::string line(std::size_t index) const override;
    void clearLines() override;
    void appendLine(std::string_view line) override;

    // The control said its text changed (EN_CHANGE). NOTE: a multi-line EDIT says nothing when its whole
    // text is replaced (WM_SETTEXT, which any program may send): the area notes that itself.
    void noteChange() { ++revision_; }
    std::uint64_t revision() const { return revision_; }
    // Whether the user changed the text since it was last set.
    bool modified() const;

    // The longest line the control holds whole where it wraps, in bytes.
    static constexpr std::size_t MaxLineLength = 1024;

private:
    static LRESULT CALLBACK editProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // What the control shows for `bytes`; the lines holding a zero byte go to `keptLines`.
    std::string shownText(std::string_view bytes, std::vector<std::pair<std::string, std::string>> *keptLines) const;
    // The text the control shows, back as bytes: soft breaks out, the lines kept as set put back.
    std::string textFromShown(std::string_view shown) const;
    // Appends `line` to `shown`, cut into pieces where the area wraps.
    void appendInPieces(std::string_view line, std::string &shown) const;
    void copySelection() const;
    void paste();

    struct SplitText {
        std::uint64_t revision;
        std::string bytes;
        std::vector<std::string_view> lines;
    };
    // The binding reads a connection's lines one by one: the text is read and cut once per change.
    const SplitText &splitText() const;

    HWND edit_ = nullptr;
    WNDPROC editDefault_ = nullptr;
    bool wraps_ = false;
    // The bytes of a piece of a longer line: about a screen line of the area.
    std::size_t pieceLength_ = 64;
    // The code page's lead bytes of two-byte characters, and whether it is UTF-8: a piece never ends inside
    // a character.
    bool leadByte_[256] = {};
    bool utf8_ = false;
    // The lines of the text last set that held a zero byte: what each shows, and its bytes.
    std::vector<std::pair<std::string, std::string>> keptLines_;
    std::function<void()> onEnter_;
    std::uint64_t revision_ = 0;
    std::optional<std::string> setBytes_;
    std::uint64_t setRevision_ = 0;
    mutable std::optional<SplitText> split_;
};
