#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "support/TestEnv.h"
#include "base/IniFile.h"

namespace {

using testenv::readFile;
IniFile fromText(const char* text) {
    IniFile ini;
    ini.loadData(QByteArray(text));
    return ini;
}

// The mode bits, without Qt's "current user" view of them.
QFileDevice::Permissions modeOf(const QString& path) {
    return QFileInfo(path).permissions() &
           ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
}

}  // namespace

TEST(IniFile, ReadsWithPrivateProfileRules) {
    const IniFile ini = fromText(
        "orphan=before any section\n"
        "; comment=not a key\n"
        "[Set]\n"
        "  RomPath =  /home/u/Games  \n"
        "Quoted=\"  spaced  \"\n"
        "Single='x'\n"
        "Lone=\"\n"
        "dup=first\n"
        "DUP=second\n"
        "Empty=\n"
        "no equals sign here\n"
        "[set]\n"
        "Later=from the second block\n"
        "[ User ]\n"
        "Uid=42\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Set", "RomPath", "/home/u/Games"},
        {"SET", "rompath", "/home/u/Games"},
        {"Set", "Quoted", "  spaced  "},
        {"Set", "Single", "x"},
        {"Set", "Lone", "\""},
        {"Set", "Dup", "first"},
        {"Set", "Empty", ""},
        {"Set", "Later", "<default>"},  // only the first section of a name counts
        {"Set", "orphan", "<default>"},
        {"", "ORPHAN", "before any section"},  // the empty name is the head
        {"", "Uid", "<default>"},
        {"Set", "; comment", "<default>"},
        {"User", "Uid", "42"},
        {"Missing", "Uid", "<default>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            ini.value(QString::fromUtf8(c.section), QString::fromUtf8(c.key), QStringLiteral("<default>")),
            QString::fromUtf8(c.expected))
            << c.section << "/" << c.key;
    }
    EXPECT_TRUE(ini.contains(QStringLiteral("set"), QStringLiteral("EMPTY")));
    EXPECT_EQ(ini.sections(), (QStringList{QStringLiteral("Set"), QStringLiteral("User")}));
    EXPECT_EQ(ini.keys(QStringLiteral("user")), QStringList{QStringLiteral("Uid")});
}

TEST(IniFile, CutsValuesTo511Units) {
    IniFile ini;
    const QString longText(600, QLatin1Char('a'));
    ASSERT_TRUE(ini.setValue(QStringLiteral("S"), QStringLiteral("K"), longText));
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("K")), longText.left(511));
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("none"), longText).size(), 511);
    // A character outside the BMP straddling the limit is dropped whole.
    const QString emoji =
        QString(510, QLatin1Char('b')) + QString::fromUtf8("\xF0\x9F\x8E\xAE") + QStringLiteral("c");
    ini.setValue(QStringLiteral("S"), QStringLiteral("E"), emoji);
    EXPECT_EQ(ini.value(QStringLiteral("S"), QStringLiteral("E")), emoji.left(510));
}

TEST(IniFile, ParseIntTakesTheLeadingNumberWithin32Bits) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"12", 12},
        {"12abc", 12},
        {"  \t-7", -7},
        {"+5", 5},
        {"abc", -1},
        {"", -1},
        {"-", -1},
        {"99999999999", -1},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"-2147483648", INT32_MIN},
        {"-2147483649", -1},
        {"99999999999999999999999", -1},
        {"0x10", 0},
        {" 1 2", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IniFile::parseInt(QString::fromUtf8(c.text), -1), c.expected) << c.text;

    const IniFile ini = fromText("[Set]\nW=abc\nH=901px\n");
    EXPECT_EQ(ini.intValue(QStringLiteral("Set"), QStringLiteral("W"), 1440), 1440);
    EXPECT_EQ(ini.intValue(QStringLiteral("Set"), QStringLiteral("H"), 900), 901);
    EXPECT_EQ(ini.intValue(QStringLiteral("Set"), QStringLiteral("Missing"), -3), -3);
}

TEST(IniFile, UntouchedBytesSurviveARoundTrip) {
    const QByteArray cases[] = {
        QByteArray("[A]\r\nk=v\r\n\r\n; note\r\n[B]\r\nx = y"),      // CRLF, no final line end
        QByteArray("\xEF\xBB\xBF[A]\nk=\xB2\xE2\xCA\xD4\n"),         // BOM, bytes that are not UTF-8
        QByteArray("\n\n  ; indented comment\n[A]\n\tk\t=\tv\t\n"),  // blank lines, tabs
        QByteArray(),
    };
    for (const QByteArray& data : cases) {
        IniFile ini;
        ini.loadData(data);
        EXPECT_EQ(ini.toData(), data) << data.constData();
    }
}

TEST(IniFile, WritesInPlaceAndAppendsWhatIsMissing) {
    IniFile ini = fromText(
        "; hand-made\n"
        "[Set]\n"
        "Theme = 2   \n"
        "# not a comment to Windows, but no key either\n"
        "rompath=/old\n"
        "; trailing comment of Set\n"
        "\n"
        "[Other]\n"
        "keep=me\n");
    EXPECT_TRUE(ini.setValue(QStringLiteral("set"), QStringLiteral("RomPath"), QStringLiteral("/new")));
    EXPECT_TRUE(ini.setInt(QStringLiteral("Set"), QStringLiteral("theme"), 1));
    EXPECT_TRUE(ini.setValue(QStringLiteral("Set"), QStringLiteral("Added"), QStringLiteral("佐卡")));
    EXPECT_TRUE(ini.setValue(QStringLiteral("User"), QStringLiteral("Uid"), QStringLiteral("7")));
    EXPECT_EQ(ini.toData(), QByteArray("; hand-made\n"
                                       "[Set]\n"
                                       "Theme = 1\n"
                                       "# not a comment to Windows, but no key either\n"
                                       "rompath=/new\n"
                                       "Added=佐卡\n"
                                       "; trailing comment of Set\n"
                                       "\n"
                                       "[Other]\n"
                                       "keep=me\n"
                                       "[User]\n"
                                       "Uid=7\n"));

    // New lines follow the file's own line ends, also after a last line that had none.
    IniFile crlf = fromText("[A]\r\nk=v");
    crlf.setValue(QStringLiteral("A"), QStringLiteral("n"), QStringLiteral("w"));
    crlf.setValue(QStringLiteral("B"), QStringLiteral("m"), QStringLiteral("x"));
    EXPECT_EQ(crlf.toData(), QByteArray("[A]\r\nk=v\r\nn=w\r\n[B]\r\nm=x\r\n"));
}

TEST(IniFile, ValuesReadBackAsWrittenAndCannotInjectLines) {
    IniFile ini;
    const QString values[] = {QStringLiteral("  padded "), QStringLiteral("\"quoted\""),
                              QStringLiteral("'q'"),       QStringLiteral("a=b;c#d"),
                              QStringLiteral("[Set]"),     QStringLiteral("中文路径/游戏")};
    for (const QString& v : values) {
        ASSERT_TRUE(ini.setValue(QStringLiteral("S"), QStringLiteral("K"), v));
        IniFile back;
        back.loadData(ini.toData());
        EXPECT_EQ(back.value(QStringLiteral("S"), QStringLiteral("K")), v) << v.toStdString();
    }

    ini.setValue(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("a\nTicket=stolen\r\n[User]"));
    IniFile back;
    back.loadData(ini.toData());
    EXPECT_EQ(back.value(QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("a Ticket=stolen [User]"));
    EXPECT_FALSE(back.contains(QStringLiteral("S"), QStringLiteral("Ticket")));
    EXPECT_EQ(back.sections(), QStringList{QStringLiteral("S")});

    const QByteArray before = ini.toData();
    const std::pair<const char*, const char*> refused[] = {{"S", ""},   {"S", "a=b"}, {"S", "a\nb"},
                                                           {"S", " k"}, {"S", ";k"},  {"S", "[k"},
                                                           {" ", "k"},  {"a]b", "k"}, {"a\nb", "k"}};
    for (const auto& r : refused) {
        EXPECT_FALSE(
            ini.setValue(QString::fromUtf8(r.first), QString::fromUtf8(r.second), QStringLiteral("v")))
            << r.first << "/" << r.second;
    }
    EXPECT_EQ(ini.toData(), before);
}

// The mark is taken only at the very start of the file; anywhere else it is part of the text, and
// a key beginning with it is refused on write (first in a file it would read back as the mark).
TEST(IniFile, ByteOrderMarkCountsOnlyAtTheStartOfTheFile) {
    const QString markKey = QString(QChar(0xFEFF)) + QStringLiteral("k");
    IniFile atStart = fromText("\xEF\xBB\xBFk=1\n[S]\n\xEF\xBB\xBFk=2\nk=3\n");
    EXPECT_EQ(atStart.value(QString(), QStringLiteral("k")), QStringLiteral("1"));
    EXPECT_EQ(atStart.value(QStringLiteral("S"), QStringLiteral("k")), QStringLiteral("3"));
    EXPECT_EQ(atStart.value(QStringLiteral("S"), markKey), QStringLiteral("2"));
    EXPECT_EQ(atStart.keys(QStringLiteral("S")), (QStringList{markKey, QStringLiteral("k")}));
    EXPECT_EQ(atStart.toData(), QByteArray("\xEF\xBB\xBFk=1\n[S]\n\xEF\xBB\xBFk=2\nk=3\n"));

    for (const QString& section : {QString(), QStringLiteral("S")}) {
        IniFile ini;
        EXPECT_FALSE(ini.setValue(section, markKey, QStringLiteral("v"))) << section.toStdString();
        EXPECT_TRUE(ini.toData().isEmpty());
    }
}

TEST(IniFile, EmptySectionIsTheLinesBeforeTheFirstHeader) {
    const struct {
        const char* what;
        const char* before;
        const char* after;
    } cases[] = {
        {"replaced in place", "a=1\nkey = old\n; c\n[S]\nKey=s\n", "a=1\nkey = v\n; c\n[S]\nKey=s\n"},
        {"after the last head key", "a=1\n; leads into S\n[S]\nKey=s\n",
         "a=1\nKey=v\n; leads into S\n[S]\nKey=s\n"},
        {"no head keys: first", "; top\n[S]\nKey=s\n", "Key=v\n; top\n[S]\nKey=s\n"},
        {"no header: at the end", "a=1\n; note", "a=1\n; note\nKey=v\n"},
        {"empty file", "", "Key=v\n"},
        {"a [] header is no way in", "[]\nKey=hidden\n", "Key=v\n[]\nKey=hidden\n"},
        {"byte-order mark, CR LF", "\xEF\xBB\xBF[S]\r\nk=1\r\n", "\xEF\xBB\xBFKey=v\r\n[S]\r\nk=1\r\n"},
        {"no header, CR LF, no last line end", "a=1\r\nb=2", "a=1\r\nb=2\r\nKey=v\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini = fromText(c.before);
        ASSERT_TRUE(ini.setValue(QString(), QStringLiteral("Key"), QStringLiteral("v")));
        EXPECT_EQ(ini.toData(), QByteArray(c.after));
        const IniFile back = fromText(c.after);
        EXPECT_EQ(back.value(QString(), QStringLiteral("KEY")), QStringLiteral("v"));
        EXPECT_FALSE(back.sections().contains(QString()));
    }

    const IniFile shadowed = fromText("Head=1\n[]\nHidden=2\n[S]\nK=3\n");
    EXPECT_EQ(shadowed.keys(QString()), QStringList{QStringLiteral("Head")});
    EXPECT_FALSE(shadowed.contains(QString(), QStringLiteral("Hidden")));
    EXPECT_FALSE(shadowed.contains(QString(), QStringLiteral("K")));
    EXPECT_EQ(shadowed.sections(), QStringList{QStringLiteral("S")});
}

TEST(IniFile, LoadsAndSavesFiles) {
    const QString dir = testenv::freshDir(QStringLiteral("ini"));
    const QString path = dir + QStringLiteral("/emu.ini");

    IniFile ini;
    EXPECT_TRUE(ini.load(path));  // a missing file is an empty INI
    EXPECT_TRUE(ini.isEmpty());
    ini.setValue(QStringLiteral("Video"), QStringLiteral("Full"), QStringLiteral("1"));
    ASSERT_TRUE(ini.save(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(readFile(path), QByteArray("[Video]\nFull=1\n"));
    EXPECT_EQ(modeOf(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Without permissions given, an existing file keeps its own.
    const QFileDevice::Permissions shared =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, shared));
    IniFile again;
    ASSERT_TRUE(again.load(path));
    again.setInt(QStringLiteral("video"), QStringLiteral("full"), 0);
    ASSERT_TRUE(again.save(path));
    EXPECT_EQ(readFile(path), QByteArray("[Video]\nFull=0\n"));
    EXPECT_EQ(modeOf(path), shared);

    EXPECT_FALSE(again.save(dir + QStringLiteral("/no/such/folder/x.ini")));
}
