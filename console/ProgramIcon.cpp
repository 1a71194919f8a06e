#include "ProgramIcon.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

QIcon programIcon()
{
    QIcon icon;
    for (int i = 0; i < ProgramIconImageCount; ++i) {
        const IconImage &image = ProgramIconImages[i];
        // The image only borrows the pixels; the pixmap is a copy in the screen's own format.
        icon.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(image.pixels), image.width,
                                                 image.height, image.width * 4, QImage::Format_ARGB32)));
    }
    return icon;
}
