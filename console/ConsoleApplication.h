// The application object of the console.
//
// An error that escapes an event handler (an exception from a library call, a file that cannot be
// written) is shown in the error box and the event loop goes on, so the window stays usable.
#pragma once

#include <QApplication>

class ConsoleApplication : public QApplication {
    Q_OBJECT

public:
    ConsoleApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the error that is being handled (call only inside a catch block).
    static void showCurrentError();
};
