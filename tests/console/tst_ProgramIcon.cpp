// The icon built into the program: every image of the icon's files, at its size, pixel for pixel.
#include "ProgramIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QTest>

#ifndef ICON_FOLDER
#error "ICON_FOLDER names the folder of the icon's images"
#endif

class ProgramIconTest : public QObject {
    Q_OBJECT
private slots:
    void everySizeIsTheFilesImage_data();
    void everySizeIsTheFilesImage();
    void noOtherSizes();
};

void ProgramIconTest::everySizeIsTheFilesImage_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 32, 48, 64})
        QTest::addRow("%d", size) << size;
}

void ProgramIconTest::everySizeIsTheFilesImage()
{
    QFETCH(int, size);
    const QImage file = QImage(QStringLiteral(ICON_FOLDER "/duDiruVIZ-%1.png").arg(size))
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(!file.isNull());
    // The file's image has pixels of every opacity: a copy that dropped or misplaced a channel shows.
    QVERIFY(file.hasAlphaChannel());
    const QPixmap shown = programIcon().pixmap(QSize(size, size));
    QCOMPARE(shown.size(), QSize(size, size));
    const QImage built = shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(built, file);
}

void ProgramIconTest::noOtherSizes()
{
    QCOMPARE(programIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
}

QTEST_MAIN(ProgramIconTest)
#include "tst_ProgramIcon.moc"
