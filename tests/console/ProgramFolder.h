// A program folder of the test's own in a temporary folder, with a Plugins folder when asked for.
#pragma once

#include "../TemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <fstream>
#include <iterator>
#include <string>

class ProgramFolder {
public:
    bool isValid() const { return !folder_.path().empty(); }
    QString path() const { return QString::fromStdString(folder_.path().string()); }
    std::string file(const char *name) const { return (folder_.path() / name).string(); }
    std::string libraryPath() const { return file("Plugins/roRIVIDI.dll"); }

    // Copies `library` into Plugins as roRIVIDI.dll.
    bool installLibrary(const QString &library) const
    {
        return QDir(path()).mkpath(QStringLiteral("Plugins"))
            && QFile::copy(library, QString::fromStdString(libraryPath()));
    }

private:
    TemporaryFolder folder_;
};

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
