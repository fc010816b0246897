// Reading registry files: encodings, the keys they name, and what regedit is handed.

#include <gtest/gtest.h>

#include "emulator/RegFile.h"

namespace {
const QString kV5 = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
}

TEST(RegFile, ReadsEachEncodingAndHandsWineUtf16) {
    const QString text = kV5 + QStringLiteral("[HKEY_CURRENT_USER\\Software\\Émü]\r\n\"k\"=\"ü\"\r\n");
    const QByteArray utf16 = RegFile::toUtf16(text);
    ASSERT_TRUE(utf16.startsWith("\xFF\xFE"));

    const struct {
        const char* name;
        QByteArray bytes;
        RegFile::Encoding encoding;
        QByteArray importBytes;
    } cases[] = {
        {"UTF-16LE", utf16, RegFile::Encoding::Utf16, utf16},
        {"UTF-8", text.toUtf8(), RegFile::Encoding::Utf8, utf16},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text.toUtf8(), RegFile::Encoding::Utf8, utf16},
        {"ANSI", text.toLatin1(), RegFile::Encoding::Ansi, text.toLatin1()},
        {"REGEDIT4", "\xEF\xBB\xBFREGEDIT4\n[HKEY_CURRENT_USER\\Software\\E]\n", RegFile::Encoding::Utf8,
         "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\E]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegFile reg;
        ASSERT_TRUE(reg.parse(c.bytes));
        EXPECT_EQ(reg.encoding(), c.encoding);
        EXPECT_EQ(reg.importBytes(), c.importBytes);
        EXPECT_EQ(reg.keys().size(), 1);
    }
    RegFile reg;
    ASSERT_TRUE(reg.parse(utf16));
    EXPECT_EQ(reg.keys(), QStringList{QStringLiteral("HKEY_CURRENT_USER\\Software\\Émü")});
}

TEST(RegFile, RefusesWhatIsNoRegistryFile) {
    const QByteArray bad[] = {
        "",
        "[HKEY_CURRENT_USER\\Software\\E]\r\n",
        "Windows Registry Editor Version 4.00\r\n",
        QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\E") + QByteArray(1, '\0') + "X]\r\n",
        QByteArray("\xFE\xFF\0W\0i\0n", 8),  // UTF-16BE, which regedit doesn't read
    };
    for (const QByteArray& bytes : bad) {
        RegFile reg;
        EXPECT_FALSE(reg.parse(bytes)) << bytes.toHex().toStdString();
    }
}

TEST(RegFile, KeysWithinTheItemsKey) {
    const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Emu");
    const struct {
        const char* body;
        bool within;
    } cases[] = {
        {"[HKEY_CURRENT_USER\\Software\\Emu]\r\n[HKEY_CURRENT_USER\\Software\\Emu\\Keys]\r\n", true},
        {"[hkey_current_user\\software\\emu\\keys]  ; comment\r\n", true},
        {"[-HKEY_CURRENT_USER\\Software\\Emu\\Old]\r\n", true},
        {"\"a\"=hex:01,02,\\\r\n  03\r\n@=\"[not a key]\"\r\n", true},
        {"[HKEY_CURRENT_USER\\Software\\Emulator]\r\n", false},
        {"[HKEY_CURRENT_USER\\Software]\r\n", false},
        {"[-HKEY_CURRENT_USER\\Software\\Emu\\..]\r\n", false},
        {"[HKEY_CURRENT_USER\\Software\\Emu\\\\X]\r\n", false},
        {" \t[HKEY_LOCAL_MACHINE\\Software\\Emu]\r\n", false},
        {"[HKEY_CURRENT_USER\\Software\\Emu\r\n", false},  // never closed
        {"\"a\"=\"b\"\r[HKCU\\Software\\Emu]\r\n", false},
        {"\"a\"=\"b\"\n[HKEY_USERS\\S-1\\Software\\Emu]\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        RegFile reg;
        ASSERT_TRUE(reg.parse(kV5.toUtf8() + c.body));
        EXPECT_EQ(reg.keysWithin(key), c.within);
    }
}
