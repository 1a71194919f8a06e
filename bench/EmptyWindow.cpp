// The start-up benchmark's peer: the least a Qt Widgets program does to show a window of the console's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(681, 470);
    window.show();
    return application.exec();
}
