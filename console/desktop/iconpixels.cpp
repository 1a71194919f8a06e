// Writes the program's icon images as C++ arrays of pixels, so that the program shows its icon without
// decoding an image file at each start (decoding goes through the toolkit's image readers, which first load
// every image-format plug-in to ask whether it reads the file: about 2 ms of a 25 ms start).
//   iconpixels OUT.cpp IMAGE...
// Each pixel is 0xAARRGGBB, alpha not premultiplied, the rows from the top.
#include <QImage>
#include <QString>

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: iconpixels OUT.cpp IMAGE...\n");
        return 2;
    }
    std::string text = "// Made by iconpixels from the icon images in console/desktop: do not edit.\n"
                       "#include \"ProgramIcon.h\"\n\nnamespace {\n\n";
    std::string table;
    for (int i = 2; i < argc; ++i) {
        const QImage read(QString::fromLocal8Bit(argv[i]));
        if (read.isNull()) {
            std::fprintf(stderr, "iconpixels: cannot read %s\n", argv[i]);
            return 1;
        }
        const QImage image = read.convertToFormat(QImage::Format_ARGB32);
        const std::string name = "pixels" + std::to_string(i - 2);
        text += "const std::uint32_t " + name + "[] = {";
        char number[16];
        for (int y = 0; y < image.height(); ++y) {
            text += "\n   ";
            for (int x = 0; x < image.width(); ++x) {
                std::snprintf(number, sizeof number, " 0x%08xu,", static_cast<unsigned>(image.pixel(x, y)));
                text += number;
            }
        }
        text += "\n};\n\n";
        table += "    {" + std::to_string(image.width()) + ", " + std::to_string(image.height()) + ", " + name + "},\n";
    }
    text += "} // namespace\n\nconst IconImage ProgramIconImages[] = {\n" + table + "};\nconst int ProgramIconImageCount = "
          + std::to_string(argc - 2) + ";\n";
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "iconpixels: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
