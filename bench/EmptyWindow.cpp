// The start-up benchmark's peer: the least a Qt Widgets program does to show a window of the console's size.
// With the argument "label" it shows one line of text in it, which is what the first text costs: loading
// the font database and a font.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setFixedSize(681, 470);
    if (argc > 1 && std::strcmp(argv[1], "label") == 0)
        new QLabel(QStringLiteral("duDiruVIZ"), &window);
    window.show();
    return application.exec();
}
