#include "MemoEdit.h"

#include <QKeyEvent>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <stdexcept>
#include <utility>

MemoEdit::MemoEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Tab moves between the window's controls, as in every other field of the window.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, &MemoEdit::textEdited);
    connect(document(), &QTextDocument::contentsChange, this, &MemoEdit::followChange);
    bytes_ = std::string();
}

void MemoEdit::textEdited()
{
    split_.reset();
    if (!settingText_)
        bytes_.reset();
}

void MemoEdit::followChange(int position, int removed, int added)
{
    if (settingText_)
        return;
    // As the document moves a cursor, text added at a place goes before it. A place inside what was
    // removed keeps its distance to the end of the removal, where the document had room for it, and goes to
    // where the removal was otherwise: pasting at the very start of the text, the document reports the
    // first line as removed and written again at the end of what was pasted.
    const auto follow = [&](int &place) {
        if (place < position)
            return;
        place = place < position + removed ? std::max(position, place + added - removed) : place + added - removed;
    };
    for (KeptLine &line : keptLines_) {
        const bool wasDeleted = line.start >= line.end;
        const int startBefore = line.start;
        if (wasDeleted && line.start >= position && line.start <= position + removed) {
            // Removed again with what was around it: undo puts that back before the line can come back.
            line.tail += position + removed - line.start;
        }
        follow(line.start);
        follow(line.end);
        if (!wasDeleted && line.start >= line.end)
            line.tail = position + removed - startBefore; // undo puts the text back ending at the place left
    }
}

const MemoEdit::SplitText &MemoEdit::splitText() const
{
    if (!split_) {
        // Made in place: the lines point into the bytes beside them.
        SplitText &split = split_.emplace();
        split.bytes = text();
        split.lines = TextLines::split(split.bytes);
    }
    return *split_;
}

namespace {

// The document also starts a block at these characters, and keeps none of them in its text.
bool startsBlock(QChar c)
{
    return c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

// The texts of the blocks a line makes in the document.
std::vector<QString> blockTexts(const QString &line)
{
    std::vector<QString> parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (startsBlock(line[i])) {
            parts.push_back(line.mid(from, i - from));
            from = i + 1;
        }
    }
    parts.push_back(line.mid(from));
    return parts;
}

// Appends `shown` encoded in the 8-bit code page, each of its line breaks as CR LF. A line separator
// (U+2028) is a character of its line like any other: Enter, with any modifier, always breaks the line
// itself, so one can only come from the text read or pasted, and goes back as it came.
void appendEncoded(QStringView shown, QStringEncoder &encoder, std::string &bytes)
{
    const QChar *characters = shown.constData();
    qsizetype from = 0;
    const auto appendUpTo = [&](qsizetype to) {
        if (to > from) {
            const QByteArray piece = encoder.encode(QStringView(characters + from, to - from));
            bytes.append(piece.constData(), static_cast<std::size_t>(piece.size()));
        }
    };
    for (qsizetype i = 0, size = shown.size(); i < size; ++i) {
        const QChar c = characters[i];
        if (c == QChar::ParagraphSeparator || c == u'\n') {
            appendUpTo(i);
            bytes += "\r\n";
            from = i + 1;
        }
    }
    appendUpTo(shown.size());
}

} // namespace

std::string MemoEdit::text() const
{
    if (bytes_)
        return *bytes_;
    QStringEncoder encoder(QStringConverter::System);
    std::string bytes;
    if (!keptLines_.empty()) {
        // A line that still shows as it was read keeps the bytes it was read from: editing one line must
        // not change another. A line kept so either did not decode in the code page, or holds a character
        // that the document turns into a break between blocks (and then could not give back). Each is
        // followed through the edits by where its text starts and ends, moved as the document moves a
        // cursor: text typed at its start goes before it and text typed at its end goes into it. The line
        // is as read where it still starts a line and the lines from there show what it showed, also where
        // it was deleted and undo brought it back.
        std::vector<QString> shown;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            shown.push_back(block.text());
        std::vector<const KeptLine *> keptAt(shown.size(), nullptr);
        std::vector<bool> covered(shown.size(), false);
        const auto claimIfShownAt = [&](const KeptLine &line, std::size_t b) {
            const std::vector<QString> &parts = line.parts;
            if (parts.size() > shown.size() - b)
                return false;
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (covered[b + i] || shown[b + i] != parts[i])
                    return false;
            keptAt[b] = &line;
            std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(b), parts.size(), true);
            return true;
        };
        std::vector<const KeptLine *> deleted;
        for (const KeptLine &line : keptLines_) {
            if (line.start >= line.end) {
                deleted.push_back(&line);
                continue;
            }
            // Where it still starts a line, the lines from there show what it showed. (Its end is not
            // asked: a line break typed at its end stretches the span into the line typed below.)
            const QTextBlock first = document()->findBlock(line.start);
            if (first.position() == line.start)
                claimIfShownAt(line, static_cast<std::size_t>(first.blockNumber()));
        }
        // Undo puts a deleted line's text back before the place its span was left at, as far before it as
        // the line began before the end of what was removed.
        for (const KeptLine *line : deleted) {
            const int start = line->start - line->tail;
            const QTextBlock first = document()->findBlock(start);
            if (start >= 0 && first.position() == start)
                claimIfShownAt(*line, static_cast<std::size_t>(first.blockNumber()));
        }
        for (std::size_t b = 0; b < shown.size();) {
            if (b > 0)
                bytes += "\r\n";
            if (keptAt[b] != nullptr) {
                bytes += keptAt[b]->bytes;
                b += keptAt[b]->parts.size();
            } else {
                appendEncoded(shown[b], encoder, bytes);
                ++b;
            }
        }
        return bytes;
    }
    // NOTE: toRawText rather than toPlainText, which would turn non-breaking spaces into spaces. (Walking
    // the blocks instead costs twice as much per byte.) One pass from the document's text to the 8-bit
    // bytes, line by line: a statement of megabytes must not go through a chain of whole-text copies.
    const QString shown = document()->toRawText();
    bytes.reserve(static_cast<std::size_t>(shown.size()) + static_cast<std::size_t>(shown.size()) / 16);
    appendEncoded(shown, encoder, bytes);
    return bytes;
}

void MemoEdit::setText(std::string_view bytes)
{
    // The screen gets one line per line of the text; a text ending with a line break shows an empty last
    // line, where the cursor goes to type the next one.
    QString shown;
    std::vector<KeptLine> keptLines;
    std::vector<int> keptBlocks;
    // A byte order mark stays a character of its line (an invisible one), so that the line goes back, and
    // to the library, as it was read.
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const std::vector<std::string_view> lines = TextLines::split(bytes);
    int block = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            shown.append(u'\n');
        const QString line = decoder.decode(QByteArrayView(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
        const bool undecoded = decoder.hasError();
        if (undecoded)
            decoder.resetState();
        const bool spansBlocks = std::any_of(line.begin(), line.end(), startsBlock);
        if (undecoded || spansBlocks) {
            std::vector<QString> parts = spansBlocks ? blockTexts(line) : std::vector<QString>{line};
            keptLines.push_back({std::move(parts), std::string(lines[i]), 0, 0, 0});
            keptBlocks.push_back(block);
            block += static_cast<int>(keptLines.back().parts.size());
        } else {
            ++block;
        }
        shown.append(line);
    }
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        shown.append(u'\n');
    std::string kept(bytes);
    settingText_ = true;
    try {
        setPlainText(shown);
        followKeptLines(keptLines, keptBlocks);
    } catch (...) {
        // Whatever the screen shows now is the text.
        settingText_ = false;
        bytes_.reset();
        keptLines_.clear();
        split_.reset();
        throw;
    }
    settingText_ = false;
    bytes_ = std::move(kept);
    keptLines_ = std::move(keptLines);
    split_.reset();
}

void MemoEdit::followKeptLines(std::vector<KeptLine> &lines, const std::vector<int> &firstBlocks)
{
    // Each line kept as read spans its first block's start to its last block's end.
    for (std::size_t k = 0; k < lines.size(); ++k) {
        KeptLine &line = lines[k];
        const QTextBlock first = document()->findBlockByNumber(firstBlocks[k]);
        const QTextBlock last = document()->findBlockByNumber(firstBlocks[k] + static_cast<int>(line.parts.size()) - 1);
        line.start = first.position();
        line.end = last.position() + last.length() - 1;
    }
}

std::size_t MemoEdit::lineCount() const
{
    return splitText().lines.size();
}

std::string MemoEdit::line(std::size_t index) const
{
    const std::vector<std::string_view> &lines = splitText().lines;
    if (index >= lines.size())
        throw std::out_of_range("MemoEdit: no line at this index");
    return std::string(lines[index]);
}

void MemoEdit::clearLines()
{
    setText(std::string_view());
}

void MemoEdit::appendLine(std::string_view line)
{
    setText(TextLines::appendLine(text(), line));
}

void MemoEdit::keyPressEvent(QKeyEvent *event)
{
    emit keyDown(event->key(), event->modifiers());
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!wantReturns_ || isReadOnly()) {
            event->accept();
            return;
        }
        // A plain paragraph break whatever the modifiers: Shift+Enter would otherwise put a line
        // separator character into the text.
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
