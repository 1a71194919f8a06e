// The font configuration read ahead of the toolkit: the same faces, substitutions and rendering settings
// as fontconfig's own first reading, and fontconfig's own reading where the files are unusable.
#include "../TemporaryFolder.h"
#include "FontConfiguration.h"

#include <QTest>

#include <fontconfig/fontconfig.h>

#include <cstdlib>

namespace {

// What fontconfig answers for a request, as the toolkit asks: the file, and how to render it.
QString bestMatch(FcConfig *config, const char *request)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(request));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return QStringLiteral("no match");
    FcChar8 *file = nullptr;
    int hintStyle = -1;
    FcBool antialias = FcFalse;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_HINT_STYLE, 0, &hintStyle);
    FcPatternGetBool(match, FC_ANTIALIAS, 0, &antialias);
    const QString answer = QStringLiteral("%1 hintstyle=%2 antialias=%3")
                               .arg(QString::fromUtf8(reinterpret_cast<const char *>(file)))
                               .arg(hintStyle)
                               .arg(antialias);
    FcPatternDestroy(match);
    return answer;
}

int systemFontCount(FcConfig *config)
{
    FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    return fonts == nullptr ? 0 : fonts->nfont;
}

} // namespace

class TestFontConfiguration : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void readsWhatFontconfigItselfWouldRead();
    void leavesUnusableFilesToFontconfig_data();
    void leavesUnusableFilesToFontconfig();
};

void TestFontConfiguration::cleanup()
{
    unsetenv("FONTCONFIG_FILE");
}

void TestFontConfiguration::readsWhatFontconfigItselfWouldRead()
{
    QCOMPARE(loadFontConfiguration(), FontConfigurationSource::Read);
    FcConfig *ours = FcConfigGetCurrent();
    FcConfig *theirs = FcInitLoadConfigAndFonts();
    QVERIFY(ours != nullptr && theirs != nullptr && ours != theirs);

    QVERIFY(systemFontCount(ours) > 0);
    QCOMPARE(systemFontCount(ours), systemFontCount(theirs));
    // Families by name, by an alias the configuration files define, and the generic ones.
    for (const char *request : {"Liberation Sans", "Arial", "Helvetica", "Courier New", "sans-serif", "monospace",
                                "serif", "Liberation Sans:pixelsize=11", "DejaVu Sans Mono:bold"}) {
        QCOMPARE(bestMatch(ours, request), bestMatch(theirs, request));
    }
    FcConfigDestroy(theirs);
}

void TestFontConfiguration::leavesUnusableFilesToFontconfig_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all

    QTest::newRow("no file") << QByteArray();
    QTest::newRow("not XML") << QByteArray("<fontconfig><dir>/usr/share/fonts</dir");
    QTest::newRow("no cache folder") << QByteArray("<?xml version=\"1.0\"?>\n"
                                                   "<fontconfig><dir>/usr/share/fonts</dir></fontconfig>\n");
}

void TestFontConfiguration::leavesUnusableFilesToFontconfig()
{
    QFETCH(QByteArray, contents);
    const TemporaryFolder folder;
    QVERIFY(!folder.path().empty());
    const QByteArray path = QByteArray::fromStdString((folder.path() / "fonts.conf").string());
    if (!contents.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    setenv("FONTCONFIG_FILE", path.constData(), 1);

    QCOMPARE(loadFontConfiguration(), FontConfigurationSource::Library);
    // fontconfig's fallback still finds the system's fonts, so the window has faces to show.
    QVERIFY(systemFontCount(FcConfigGetCurrent()) > 0);
}

QTEST_APPLESS_MAIN(TestFontConfiguration)
#include "tst_FontConfiguration.moc"
