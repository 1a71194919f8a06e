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
    bytes_ = std::string();
}

void MemoEdit::textEdited()
{
    split_.reset();
    if (!settingText_)
        bytes_.reset();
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

// Marks the block of a line that did not decode with that line's place among the originals.
class OriginalLine final : public QTextBlockUserData {
public:
    explicit OriginalLine(std::size_t index) : index(index) {}
    const std::size_t index;
};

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
        // that the document turns into a break between blocks (and then could not give back). A block
        // marked with its line starts that line; a line whose block lost its mark (split at its start, or
        // deleted and brought back by undo) is found by what it shows, among the lines no block holds, in
        // order, unless it would show as nothing but empty lines: those would be found in any blank lines.
        std::vector<QString> shown;
        std::vector<const OriginalLine *> marks;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            shown.push_back(block.text());
            marks.push_back(dynamic_cast<const OriginalLine *>(block.userData()));
        }
        std::vector<const KeptLine *> keptAt(shown.size(), nullptr);
        std::vector<bool> covered(shown.size(), false);
        std::vector<bool> claimed(keptLines_.size(), false);
        const auto claimIfShownAt = [&](std::size_t k, std::size_t b) {
            const std::vector<QString> &parts = keptLines_[k].parts;
            if (claimed[k] || parts.size() > shown.size() - b)
                return false;
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (covered[b + i] || shown[b + i] != parts[i])
                    return false;
            claimed[k] = true;
            keptAt[b] = &keptLines_[k];
            std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(b), parts.size(), true);
            return true;
        };
        for (std::size_t b = 0; b < shown.size(); ++b)
            if (marks[b] != nullptr && marks[b]->index < keptLines_.size())
                claimIfShownAt(marks[b]->index, b);
        for (std::size_t b = 0; b < shown.size(); ++b)
            for (std::size_t k = 0; !covered[b] && k < keptLines_.size(); ++k)
                if (keptLines_[k].findable)
                    claimIfShownAt(k, b);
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
            const bool findable = undecoded
                || std::any_of(parts.begin(), parts.end(), [](const QString &part) { return !part.isEmpty(); });
            keptLines.push_back({std::move(parts), std::string(lines[i]), findable});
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
    // Each line kept as read marks its first block.
    for (std::size_t k = 0; k < keptBlocks.size(); ++k)
        document()->findBlockByNumber(keptBlocks[k]).setUserData(new OriginalLine(k));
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
