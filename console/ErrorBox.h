// The message box that tells the user about an error nothing else handled.
//
// Tests answer it through a handler of their own, so no test ever waits on a modal dialog.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace ErrorBox {

using Handler = std::function<void(QWidget *parent, const QString &text)>;

// Shows `text` in a modal error box, or hands it to the handler when one is set.
void show(QWidget *parent, const QString &text);
// Replaces the box by `handler`; an empty handler brings the box back. Returns the previous handler.
Handler setHandler(Handler handler);

} // namespace ErrorBox
