// A program folder of the test's own in a temporary directory, with a Plugins folder when asked for.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <string>

class ProgramFolder {
public:
    bool isValid() const { return folder_.isValid(); }
    QString path() const { return folder_.path(); }
    std::string file(const char *name) const { return (folder_.path() + u'/' + QString::fromUtf8(name)).toStdString(); }
    std::string libraryPath() const { return file("Plugins/roRIVIDI.dll"); }

    // Copies `library` into Plugins as roRIVIDI.dll.
    bool installLibrary(const QString &library) const
    {
        return QDir(folder_.path()).mkpath(QStringLiteral("Plugins"))
            && QFile::copy(library, QString::fromStdString(libraryPath()));
    }

private:
    QTemporaryDir folder_;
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
