#include "EditArea.h"

std::string EditArea::text() const
{
    if (setBytes_ && setRevision_ == revision_ && !modified())
        return *setBytes_;
    const int length = GetWindowTextLengthA(edit_);
    std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetWindowTextA(edit_, bytes.data(), length + 1);
    bytes.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return bytes;
}

void EditArea::setText(std::string_view bytes)
{
    std::string terminated(bytes);
    SetWindowTextA(edit_, terminated.c_str());
    SendMessageA(edit_, EM_SETMODIFY, FALSE, 0);
    // After the control's own notice of the change, so that the kept bytes belong to this revision.
    ++revision_;
    setBytes_ = std::move(terminated);
    setRevision_ = revision_;
}

bool EditArea::modified() const
{
    return SendMessageA(edit_, EM_GETMODIFY, 0, 0) != 0;
}

const EditArea::SplitText &EditArea::splitText() const
{
    if (!split_ || split_->revision != revision_) {
        split_.emplace();
        split_->revision = revision_;
        split_->bytes = text();
        split_->lines = TextLines::split(split_->bytes);
    }
    return *split_;
}

std::size_t EditArea::lineCount() const
{
    return splitText().lines.size();
}

std::string EditArea::line(std::size_t index) const
{
    return std::string(splitText().lines.at(index));
}

void EditArea::clearLines()
{
    setText({});
}

void EditArea::appendLine(std::string_view line)
{
    setText(TextLines::appendLine(text(), line));
}
