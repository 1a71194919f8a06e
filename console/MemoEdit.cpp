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

// A line's bytes as they were read, kept with its block when the code page could not decode them, and what
// the line showed then.
class OriginalLine final : public QTextBlockUserData {
public:
    OriginalLine(QString shown, std::string bytes) : shown(std::move(shown)), bytes(std::move(bytes)) {}
    const QString shown;
    const std::string bytes;
};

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
    if (keepsUndecodedLines_) {
        // A line that still shows as it was read keeps the bytes it was read from, even those the code page
        // could not decode: editing one line must not change another.
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            if (block != document()->begin())
                bytes += "\r\n";
            const QString shown = block.text();
            const auto *original = dynamic_cast<const OriginalLine *>(block.userData());
            if (original != nullptr && original->shown == shown)
                bytes += original->bytes;
            else
                appendEncoded(shown, encoder, bytes);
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
    std::vector<std::pair<std::size_t, QString>> undecoded; // line number, what it shows
    // A byte order mark stays a character of its line (an invisible one), so that the line goes back, and
    // to the library, as it was read.
    QStringDecoder decoder(QStringConverter::System,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const std::vector<std::string_view> lines = TextLines::split(bytes);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            shown.append(u'\n');
        const QString line = decoder.decode(QByteArrayView(lines[i].data(), static_cast<qsizetype>(lines[i].size())));
        if (decoder.hasError()) {
            undecoded.emplace_back(i, line);
            decoder.resetState();
        }
        shown.append(line);
    }
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        shown.append(u'\n');
    settingText_ = true;
    try {
        setPlainText(shown);
        for (auto &[number, line] : undecoded)
            document()->findBlockByNumber(static_cast<int>(number))
                .setUserData(new OriginalLine(std::move(line), std::string(lines[number])));
    } catch (...) {
        settingText_ = false;
        throw;
    }
    settingText_ = false;
    bytes_ = std::string(bytes);
    keepsUndecodedLines_ = !undecoded.empty();
    split_.reset();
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
