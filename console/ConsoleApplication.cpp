/*
 * Wraps Qt's event delivery in a catch-all, so an exception leaving a handler ends as an error
 * box.
 */
#include "ConsoleApplication.h"

#include "ErrorBox.h"

#include <exception>

ConsoleApplication::ConsoleApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("duDiruVIZ"));
}

bool ConsoleApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        showCurrentError();
        return true;
    }
}

void ConsoleApplication::showCurrentError()
{
    QString text;
    try {
        // Rethrows the exception being handled to sort it by type; with none in flight this would
        // call std::terminate.
        throw;
    } catch (const std::exception &error) {
        text = QString::fromLocal8Bit(error.what());
    } catch (...) {
        text = QStringLiteral("An unknown error occurred.");
    }
    ErrorBox::show(activeWindow(), text);
}
