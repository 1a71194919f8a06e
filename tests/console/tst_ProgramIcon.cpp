// The icon built into the program: every image of the icon's files, at its size, pixel for pixel; and the
// Windows program's icon file (console/win32/make-icon) made of the same images.
#include "ProgramIcon.h"

#include <QIcon>
#include <QImage>
#include <QImageReader>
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
    void windowsIconHoldsTheSameImages();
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

void ProgramIconTest::windowsIconHoldsTheSameImages()
{
    QImageReader reader(QStringLiteral(WINDOWS_ICON_FILE), "ico");
    QList<int> sizes;
    do {
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        const QImage file = QImage(QStringLiteral(ICON_FOLDER "/duDiruVIZ-%1.png").arg(image.width()))
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY2(image == file, qPrintable(QStringLiteral("%1 pixels: run console/win32/make-icon").arg(image.width())));
        sizes << image.width();
    } while (reader.jumpToNextImage());
    QCOMPARE(sizes, (QList<int>{16, 32, 48, 64, 256}));
}

QTEST_MAIN(ProgramIconTest)
#include "tst_ProgramIcon.moc"
