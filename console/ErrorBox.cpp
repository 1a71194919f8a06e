/*
 * Both functions share one process-wide handler: show calls it, or opens a modal critical box
 * while it is empty.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

namespace {

ErrorBox::Handler &currentHandler()
{
    static ErrorBox::Handler handler;
    return handler;
}

} // namespace

namespace ErrorBox {

void show(QWidget *parent, const QString &text)
{
    if (currentHandler()) {
        currentHandler()(parent, text);
        return;
    }
    QMessageBox::critical(parent, QApplication::applicationName(), text);
}

Handler setHandler(Handler handler)
{
    // Moving from a std::function leaves it unspecified, so the assignment below must follow.
    Handler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

} // namespace ErrorBox
