#include "MemoEdit.h"

#include <QKeyEvent>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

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

// How many blocks a line's text makes: the document also starts a block at these characters.
int blocksIn(const QString &line)
{
    int blocks = 1;
    for (const QChar c : line)
        if (c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
            ++blocks;
    return blocks;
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
    if (!undecodedLines_.empty()) {
        // A line that still shows as it was read keeps the bytes it was read from, even those the code page
        // could not decode: editing one line must not change another. A block marked with its line is that
        // line; a line whose block lost its mark (split at its start, or deleted and brought back by undo)
        // is found by what it shows, among the lines no block holds, in order.
        std::vector<QString> shown;
        std::vector<const std::string *> originalOf;
        std::vector<bool> claimed(undecodedLines_.size(), false);
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            shown.push_back(block.text());
            const auto *mark = dynamic_cast<const OriginalLine *>(block.userData());
            const bool holds = mark != nullptr && mark->index < undecodedLines_.size() && !claimed[mark->index]
                               && undecodedLines_[mark->index].shown == shown.back();
            if (holds)
                claimed[mark->index] = true;
            originalOf.push_back(holds ? &undecodedLines_[mark->index].bytes : nullptr);
        }
        for (std::size_t b = 0; b < shown.size(); ++b) {
            for (std::size_t k = 0; originalOf[b] == nullptr && k < undecodedLines_.size(); ++k) {
                if (!claimed[k] && undecodedLines_[k].shown == shown[b]) {
                    claimed[k] = true;
                    originalOf[b] = &undecodedLines_[k].bytes;
                }
            }
        }
        for (std::size_t b = 0; b < shown.size(); ++b) {
            if (b > 0)
                bytes += "\r\n";
            if (originalOf[b] != nullptr)
                bytes += *originalOf[b];
            else
                appendEncoded(shown[b], encoder, bytes);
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
    std::vector<UndecodedLine> undecoded;
    std::vector<int> undecodedBlocks;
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
        if (decoder.hasError()) {
            undecoded.push_back({line, std::string(lines[i])});
            undecodedBlocks.push_back(block);
            decoder.resetState();
        }
        shown.append(line);
        block += blocksIn(line);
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
        undecodedLines_.clear();
        split_.reset();
        throw;
    }
    settingText_ = false;
    bytes_ = std::move(kept);
    undecodedLines_ = std::move(undecoded);
    split_.reset();
    // Each line that did not decode marks its block; text() finds a line whose block lost its mark by what
    // it shows.
    for (std::size_t k = 0; k < undecodedBlocks.size(); ++k)
        document()->findBlockByNumber(undecodedBlocks[k]).setUserData(new OriginalLine(k));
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
