#include "MemoEdit.h"

#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextCursor>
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

// A block format property: the block goes on with the line of the block before it. A property of the
// format rather than user data, because the document's undo keeps formats: a break deleted and brought
// back by undo must come back as it was.
constexpr int ContinuesLineProperty = QTextFormat::UserProperty + 0x2D0;

// Appends `text` to `shown` as the document would take it, with a line break wherever its current block
// would grow longer than MemoEdit::MaxBlockLength. `blockLength` is the length of the current block so far
// and `block` its number; both follow the text. The number of each block begun by such a break goes to
// `continuing`.
void appendInBlocks(QStringView text, QString &shown, qsizetype &blockLength, int &block,
                    std::vector<int> &continuing)
{
    constexpr qsizetype Max = MemoEdit::MaxBlockLength;
    qsizetype from = 0; // the text before this is in `shown`
    for (qsizetype i = 0, size = text.size(); i < size; ++i) {
        const QChar c = text[i];
        if (startsBlock(c) || c == u'\n' || c == u'\r') {
            // The document takes CR LF as one break.
            if (!(c == u'\r' && i + 1 < size && text[i + 1] == u'\n')) {
                ++block;
                blockLength = 0;
            }
            continue;
        }
        // A paste may go into a block that is already full, or, joined by hand, longer.
        if (blockLength >= Max) {
            // The block ends before character i, or after a space among its last quarter, where wrapping
            // by words would have ended a screen line anyway; never inside a surrogate pair.
            qsizetype cut = i;
            for (qsizetype j = i; j > i - Max / 4 && j > from; --j) {
                if (text[j - 1] == u' ' || text[j - 1] == u'\t') {
                    cut = j;
                    break;
                }
            }
            if (cut == i && cut > from && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
                --cut;
            shown.append(text.mid(from, cut - from));
            shown.append(u'\n');
            from = cut;
            continuing.push_back(++block);
            blockLength = i - cut;
        }
        ++blockLength;
    }
    shown.append(text.mid(from));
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
// `joins` are the places, in order, of the block separators that are no line breaks.
void appendEncoded(QStringView shown, QStringEncoder &encoder, std::string &bytes,
                   const std::vector<qsizetype> &joins = {})
{
    const QChar *characters = shown.constData();
    auto nextJoin = joins.begin();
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
            while (nextJoin != joins.end() && *nextJoin < i)
                ++nextJoin;
            if (nextJoin == joins.end() || *nextJoin != i)
                bytes += "\r\n";
            from = i + 1;
        }
    }
    appendUpTo(shown.size());
}

} // namespace

bool MemoEdit::continuesLine(const QTextBlock &block)
{
    return block.isValid() && block.previous().isValid()
        && block.blockFormat().boolProperty(ContinuesLineProperty);
}

void MemoEdit::markContinuingBlocks(int first, int last, const std::vector<int> &continuing)
{
    QTextDocument *document = this->document();
    QTextCursor cursor(document);
    // One change for all the blocks: the layout then lays none of them out now, instead of each at once.
    cursor.beginEditBlock();
    auto next = continuing.begin();
    for (QTextBlock block = document->findBlockByNumber(first); block.isValid() && block.blockNumber() <= last;
         block = block.next()) {
        while (next != continuing.end() && *next < block.blockNumber())
            ++next;
        const bool continues = next != continuing.end() && *next == block.blockNumber();
        if (continues == block.blockFormat().boolProperty(ContinuesLineProperty))
            continue;
        QTextBlockFormat format = block.blockFormat();
        if (continues)
            format.setProperty(ContinuesLineProperty, true);
        else
            format.clearProperty(ContinuesLineProperty);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    if (!continuing.empty())
        mayContinueLines_ = true;
}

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
            if (mayContinueLines_ && continuesLine(block)) {
                shown.back() += block.text();
                continue;
            }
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
        // A block looks only among the lines whose first block shows as it does, in order, and past those
        // already found at the front: looking through every kept line for every block took the square of
        // the lines (16,000 lines, half of them kept, took 7.7 s in the sanitizer build).
        struct Candidates {
            std::vector<std::size_t> lines;
            std::size_t next = 0; // those before it are claimed
        };
        QHash<QString, Candidates> findable;
        for (std::size_t k = 0; k < keptLines_.size(); ++k)
            if (keptLines_[k].findable && !claimed[k])
                findable[keptLines_[k].parts.front()].lines.push_back(k);
        for (std::size_t b = 0; b < shown.size() && !findable.isEmpty(); ++b) {
            if (covered[b])
                continue;
            const auto found = findable.find(shown[b]);
            if (found == findable.end())
                continue;
            Candidates &candidates = found.value();
            while (candidates.next < candidates.lines.size() && claimed[candidates.lines[candidates.next]])
                ++candidates.next;
            for (std::size_t i = candidates.next; i < candidates.lines.size(); ++i)
                if (claimIfShownAt(candidates.lines[i], b))
                    break;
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
    std::vector<qsizetype> joins;
    if (mayContinueLines_) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            if (continuesLine(block))
                joins.push_back(block.position() - 1);
    }
    const QString shown = document()->toRawText();
    bytes.reserve(static_cast<std::size_t>(shown.size()) + static_cast<std::size_t>(shown.size()) / 16);
    appendEncoded(shown, encoder, bytes, joins);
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
    std::vector<int> continuing;
    int block = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            shown.append(u'\n');
            ++block;
        }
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
        }
        qsizetype blockLength = 0;
        appendInBlocks(line, shown, blockLength, block, continuing);
    }
    if (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r'))
        shown.append(u'\n');
    std::string kept(bytes);
    settingText_ = true;
    try {
        setPlainText(shown);
        mayContinueLines_ = false;
        if (!continuing.empty()) {
            // Marked as part of setting the text: no undo may take the marks away.
            QTextDocument *document = this->document();
            const bool undoRedo = document->isUndoRedoEnabled();
            const bool modified = document->isModified();
            document->setUndoRedoEnabled(false);
            markContinuingBlocks(continuing.front(), continuing.back(), continuing);
            document->setUndoRedoEnabled(undoRedo);
            document->setModified(modified);
        }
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
    if (mayContinueLines_) {
        // A break inside a long line is no character: the keys that move over a character or delete one
        // go over the break to the character beyond it, as they would in the line unbroken.
        QTextCursor cursor = textCursor();
        const auto backOverBreaks = [&](QTextCursor::MoveMode mode) {
            while (cursor.atBlockStart() && continuesLine(cursor.block())) {
                cursor.movePosition(QTextCursor::PreviousBlock, mode);
                cursor.movePosition(QTextCursor::EndOfBlock, mode);
            }
        };
        const auto onOverBreaks = [&](QTextCursor::MoveMode mode) {
            while (cursor.atBlockEnd() && continuesLine(cursor.block().next()))
                cursor.movePosition(QTextCursor::NextBlock, mode);
        };
        const bool editable = !isReadOnly() && !cursor.hasSelection();
        if (editable && event->key() == Qt::Key_Backspace)
            backOverBreaks(QTextCursor::MoveAnchor);
        else if (editable && (event->matches(QKeySequence::Delete) || event->matches(QKeySequence::DeleteEndOfWord)))
            onOverBreaks(QTextCursor::MoveAnchor);
        else if (event->matches(QKeySequence::MoveToPreviousChar) && !cursor.hasSelection())
            backOverBreaks(QTextCursor::MoveAnchor);
        else if (event->matches(QKeySequence::SelectPreviousChar))
            backOverBreaks(QTextCursor::KeepAnchor);
        else if (event->matches(QKeySequence::MoveToNextChar) && !cursor.hasSelection())
            onOverBreaks(QTextCursor::MoveAnchor);
        else if (event->matches(QKeySequence::SelectNextChar))
            onOverBreaks(QTextCursor::KeepAnchor);
        if (cursor != textCursor())
            setTextCursor(cursor);
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!wantReturns_ || isReadOnly()) {
            event->accept();
            return;
        }
        // A plain paragraph break whatever the modifiers: Shift+Enter would otherwise put a line
        // separator character into the text.
        insertPlainText(QStringLiteral("\n"));
        // The new block takes the format of the one it was split from: a break typed inside a line shown
        // as several blocks would otherwise be none.
        QTextCursor cursor = textCursor();
        if (cursor.blockFormat().hasProperty(ContinuesLineProperty)) {
            cursor.joinPreviousEditBlock();
            QTextBlockFormat format = cursor.blockFormat();
            format.clearProperty(ContinuesLineProperty);
            cursor.setBlockFormat(format);
            cursor.endEditBlock();
        }
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void MemoEdit::insertFromMimeData(const QMimeData *source)
{
    // The area takes plain text only, as the toolkit's own insertion does here.
    if (source == nullptr || !source->hasText() || isReadOnly()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    QTextCursor cursor = textCursor();
    const QTextBlock startBlock = document()->findBlock(cursor.selectionStart());
    const int first = startBlock.blockNumber();
    qsizetype blockLength = cursor.selectionStart() - startBlock.position();
    int block = first;
    QString shown;
    std::vector<int> continuing;
    appendInBlocks(text, shown, blockLength, block, continuing);
    if (continuing.empty()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // A pasted line too long for one block goes in as several, in one step of undo.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const bool continues = cursor.blockFormat().boolProperty(ContinuesLineProperty);
    cursor.insertText(shown);
    // Every new block took the format of the one the text went into; the first keeps its own.
    if (continues)
        continuing.insert(continuing.begin(), first);
    markContinuingBlocks(first, block, continuing);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData *MemoEdit::createMimeDataFromSelection() const
{
    QMimeData *data = QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    if (!mayContinueLines_ || data == nullptr || !cursor.hasSelection())
        return data;
    // The blocks of a long line join again in what is copied: only the text's own line breaks are breaks.
    const QString shown = data->text();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    if (shown.size() != end - start)
        return data;
    QString copied;
    copied.reserve(shown.size());
    qsizetype from = 0;
    for (QTextBlock block = document()->findBlock(start).next(); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (continuesLine(block)) {
            const qsizetype join = block.position() - 1 - start;
            copied.append(QStringView(shown).mid(from, join - from));
            from = join + 1;
        }
    }
    copied.append(QStringView(shown).mid(from));
    auto *plain = new QMimeData;
    plain->setText(copied);
    delete data;
    return plain;
}
