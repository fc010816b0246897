// FCEUX's configuration file: the key table, the value forms of each width, the line reader and the
// rewrite of a whole file.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "emulator/FceuxConfigCodec.h"
#include "support/TestEnv.h"

namespace {

using testenv::readFile;
using testenv::writeFile;

using Codec = FceuxConfigCodec;
using ConfigMap = Codec::ConfigMap;

bool isInteger(int width) {
    return width == 1 || width == 2 || width == 4;
}

// A byte pattern that differs in every position, so a shifted or cut block shows.
QByteArray pattern(int width, int seed = 11) {
    QByteArray b(width, '\0');
    for (int i = 0; i < width; ++i) b[i] = char((i * 37 + seed) & 0xFF);
    return b;
}

std::string hexOf(const QByteArray& b) {
    return "0x" + b.toHex().toUpper().toStdString();
}

std::string base64Of(const QByteArray& b) {
    return "base64:" + b.toBase64().toStdString();
}

ConfigMap parse(const QByteArray& data) {
    ConfigMap map;
    Codec::readConfigLines(map, data);
    return map;
}

// The written form of every key of a codec that nothing was loaded into.
ConfigMap initialForms() {
    ConfigMap map;
    Codec().collectConfigTable(map, Codec::FCEUX_CONFIG_TABLE);
    return map;
}

}  // namespace

TEST(FceuxConfigCodec, TableHoldsEveryKeyOnceWithItsWidth) {
    const auto keys = Codec::tableKeys();
    ASSERT_EQ(keys.size(), 302u);
    std::set<std::string> names;
    int texts = 0, bytes = 0, words = 0, blocks = 0;
    for (const auto& k : keys) {
        EXPECT_TRUE(names.insert(k.name).second) << "twice: " << k.name;
        if (k.width == 0)
            ++texts;
        else if (k.width == 1)
            ++bytes;
        else if (k.width == 4)
            ++words;
        else
            ++blocks;
        EXPECT_NE(k.width, 2) << k.name;
    }
    EXPECT_EQ(texts, 60);
    EXPECT_EQ(bytes, 82);
    EXPECT_EQ(words, 142);
    EXPECT_EQ(blocks, 18);

    // The top table: 284 keys and three links, which follow "ffbskip".
    int named = 0;
    std::vector<int> subSizes;
    const Codec::ConfigRow* row = Codec::FCEUX_CONFIG_TABLE;
    for (; row->name || row->table; ++row) {
        if (row->name) {
            ++named;
            continue;
        }
        EXPECT_STREQ((row - 1 - int(subSizes.size()))->name, "ffbskip");
        int size = 0;
        for (const auto* sub = row->table; sub->name; ++sub) ++size;
        subSizes.push_back(size);
    }
    EXPECT_EQ(named, 284);
    EXPECT_EQ(subSizes, (std::vector<int>{6, 11, 1}));

    const std::map<std::string, int> widths = [&] {
        std::map<std::string, int> m;
        for (const auto& k : keys) m[k.name] = k.width;
        return m;
    }();
    const std::pair<const char*, int> spot[] = {
        {"recent_files[9]", 0}, {"\"odroms\"", 0},       {"netpassword", 0},   {"Show_FPS", 1},
        {"\"988fssync\"", 4},   {"remotetport", 4},      {"ramw_y", 4},        {"\"cpalette\"", 192},
        {"\"InputType\"", 12},  {"GamePadConfig", 3360}, {"suborkbmap", 8064}, {"FCEUD_CommandMapping", 472},
    };
    for (const auto& [name, width] : spot) {
        ASSERT_EQ(widths.count(name), 1u) << name;
        EXPECT_EQ(widths.at(name), width) << name;
    }
}

TEST(FceuxConfigCodec, KeysStartAtTheirInitialValues) {
    const ConfigMap map = initialForms();
    const std::pair<const char*, const char*> expected[] = {
        {"soundrate", "44100"},
        {"soundvolume", "150"},
        {"soundbuftime", "50"},
        {"soundPCMvol", "256"},
        {"\"srendline\"", "8"},
        {"\"erendline\"", "231"},
        {"\"erendlinep\"", "239"},
        {"remotetport", "4046"},
        {"DbgSizeX", "-1"},
        {"DbgSizeY", "-1"},
        {"taseditorConfig.greenzoneCapacity", "10000"},
        {"gNoBGFillColor", "255"},
        {"ntsccol", "0"},
        {"ResumeROM", ""},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(map.at(key), value) << key;
    EXPECT_EQ(map.at("GamePadConfig"), base64Of(QByteArray(3360, '\0')));
    EXPECT_EQ(map.size(), 302u);
}

// Every key of the table read in each value form and written back in its own form.
TEST(FceuxConfigCodec, EveryKeyReadsEachValueFormAndWritesItsOwn) {
    struct Form {
        const char* name;
        std::function<std::string(int width)> input;
        std::function<std::string(int width)> written;  // empty: the value is refused
    };
    const Form forms[] = {
        {"decimal",
         [](int w) {
             return w == 0 ? "12 words  # kept" : w == 1 ? "200" : isInteger(w) ? "-1234567" : "12";
         },
         [](int w) {
             return w == 0 ? "12 words  # kept" : w == 1 ? "200" : isInteger(w) ? "-1234567" : std::string();
         }},
        {"0x",
         [](int w) {
             return w == 0 ? "0xC8" : w == 1 ? "0xc8" : isInteger(w) ? "0x2A000000" : hexOf(pattern(w));
         },
         [](int w) {
             return w == 0 ? "0xC8" : w == 1 ? "200" : isInteger(w) ? "42" : base64Of(pattern(w));
         }},
        {"base64",
         [](int w) {
             return w == 0         ? "base64:yA=="
                    : w == 1       ? "base64:yA=="
                    : isInteger(w) ? "base64:KgAAAA=="
                                   : base64Of(pattern(w, 3));
         },
         [](int w) {
             return w == 0 ? "base64:yA==" : w == 1 ? "200" : isInteger(w) ? "42" : base64Of(pattern(w, 3));
         }},
        {"all ones",
         [](int w) {
             return w == 0         ? "-1"
                    : w == 1       ? "255"
                    : isInteger(w) ? "4294967295"
                                   : hexOf(QByteArray(w, '\xFF'));
         },
         [](int w) {
             return w == 0 ? "-1" : w == 1 ? "255" : isInteger(w) ? "-1" : base64Of(QByteArray(w, '\xFF'));
         }},
        {"all ones as written", [](int w) { return w == 4   ? "-1"
                                                   : w == 0 ? ""
                                                   : w == 1 ? "-1"
                                                            : "0x"; },
         [](int w) {
             return w == 4 ? "-1" : w == 0 ? "" : w == 1 ? "255" : std::string();
         }},
    };
    const ConfigMap initial = initialForms();
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        ConfigMap in;
        for (const auto& k : Codec::tableKeys()) in[k.name] = form.input(k.width);
        Codec codec;
        codec.applyConfigTable(in, Codec::FCEUX_CONFIG_TABLE);
        ConfigMap out{{"zzOther", "stays"}};
        codec.collectConfigTable(out, Codec::FCEUX_CONFIG_TABLE);
        EXPECT_EQ(out.at("zzOther"), "stays");
        int wrong = 0;
        for (const auto& k : Codec::tableKeys()) {
            std::string expected = form.written(k.width);
            if (expected.empty() && k.width != 0) expected = initial.at(k.name);  // refused: unchanged
            if (out.at(k.name) != expected && ++wrong <= 5) {
                ADD_FAILURE() << k.name << " (width " << k.width << "): " << out.at(k.name)
                              << " != " << expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(FceuxConfigCodec, DecodesValueFormsIntoTheVariable) {
    const char* const kUnchanged = "1122334455667788";
    const struct {
        const char* name;
        std::string text;
        int width;
        bool ok;
        const char* bytes;  // the 8-byte buffer afterwards, as hex
    } cases[] = {
        {"0x shorter than the width", "0xAB", 4, true, "AB22334455667788"},
        {"0x odd last digit ignored", "0xABC", 4, true, "AB22334455667788"},
        {"0X and either case", "0XaBcD", 4, true, "ABCD334455667788"},
        {"0x longer than the width", "0x0102030405", 4, true, "0102030455667788"},
        {"0x alone is decimal", "0x", 4, true, "0000000055667788"},
        {"0x for a block", "0xFFEE", 8, true, "FFEE334455667788"},
        {"base64 longer than the width", "base64:AQIDBAUG", 4, true, "0102030455667788"},
        {"base64 shorter than the width", "base64:AQ==", 4, true, "0122334455667788"},
        {"base64 two bytes", "base64:AQI=", 8, true, "0102334455667788"},
        {"base64 empty", "base64:", 8, true, kUnchanged},
        {"base64 group cut short", "base64:AQIDBA", 8, false, kUnchanged},
        {"base64 character outside the alphabet", "base64:AQ*D", 8, false, kUnchanged},
        {"base64 character with the high bit", "base64:AQ\xC3\xA9", 8, false, kUnchanged},
        {"base64 characters beyond the width not read", "base64:AQID!!", 3, true, "0102034455667788"},
        {"decimal as atoi reads it", "  +12abc", 4, true, "0C00000055667788"},
        {"decimal without digits", "abc", 4, true, "0000000055667788"},
        {"negative decimal", "-2", 4, true, "FEFFFFFF55667788"},
        {"unsigned 32-bit form", "4294967295", 4, true, "FFFFFFFF55667788"},
        {"too large is kept to the width", "99999999999", 4, true, "FFFFFFFF55667788"},
        {"too small is kept to the width", "-99999999999", 4, true, "0000008055667788"},
        {"forty digits do not overflow", "1" + std::string(40, '0'), 4, true, "FFFFFFFF55667788"},
        {"one byte kept to its range", "300", 1, true, "FF22334455667788"},
        {"one byte, negative", "-1", 1, true, "FF22334455667788"},
        {"two bytes", "65535", 2, true, "FFFF334455667788"},
        {"a block refuses decimal", "12", 8, false, kUnchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buffer = QByteArray::fromHex(kUnchanged);
        EXPECT_EQ(Codec::decodeConfigValue(c.text, reinterpret_cast<uint8_t*>(buffer.data()), c.width), c.ok);
        EXPECT_EQ(buffer.toHex().toUpper().toStdString(), c.bytes);
    }
}

TEST(FceuxConfigCodec, EncodesEachWidthInItsForm) {
    const struct {
        const char* hex;
        int width;
        const char* text;
    } cases[] = {
        {"FF", 1, "255"},
        {"FFFF", 2, "65535"},
        {"FFFFFFFF", 4, "-1"},
        {"00000080", 4, "-2147483648"},
        {"44AC0000", 4, "44100"},
        {"010203", 3, "base64:AQID"},
        {"0102030405060708", 8, "base64:AQIDBAUGBwg="},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        EXPECT_EQ(Codec::encodeConfigValue(reinterpret_cast<const uint8_t*>(bytes.constData()), c.width),
                  c.text)
            << c.hex;
    }
}

TEST(FceuxConfigCodec, ReadsLinesIntoTheMap) {
    const struct {
        const char* name;
        QByteArray data;
        ConfigMap map;
    } cases[] = {
        {"value keeps inner and trailing blanks",
         "a 1\nb \t two  words \t\n",
         {{"a", "1"}, {"b", "two  words \t"}}},
        {"tabs, CR LF, CR and a key alone",
         "\tkey\tvalue\r\nk2\rk3 v\n",
         {{"key", "value"}, {"k2", ""}, {"k3", "v"}}},
        {"'#' starts a comment only at the line's start", "# c\n  # c2\nk#1 v # 2\n", {{"k#1", "v # 2"}}},
        {"a later line wins", "k 1\nk 2\n", {{"k", "2"}}},
        {"last line without its line end", "x 1\nlast value", {{"x", "1"}, {"last", "value"}}},
        {"last line a key alone", "only", {{"only", ""}}},
        {"separator at the end of the file", "k ", {{"k", ""}}},
        {"comments and blank lines only", "# one\n\n   \n\t# two", {}},
        {"empty file", "", {}},
        {"bytes kept as they are",
         QByteArray("k\xFF \xFE\x00z\n", 7),
         {{"k\xFF", std::string("\xFE\0z", 3)}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(c.data), c.map) << c.name;
    }
}

TEST(FceuxConfigCodec, CommentOnlyFileGetsVersionAndEveryKey) {
    const QString path = testenv::freshDir() + QStringLiteral("/fceux.cfg");
    writeFile(path, "# written by hand\r\n\r\n   # nothing else\r\n");
    Codec codec;
    ConfigMap map;
    ASSERT_TRUE(codec.loadFceuxConfig(map, path));
    EXPECT_EQ(map, (ConfigMap{{"!version", "1"}}));
    ASSERT_TRUE(codec.saveFceuxConfig(map, path));

    const QByteArray written = readFile(path);
    EXPECT_TRUE(written.startsWith("!version 1\n")) << written.left(40).toStdString();
    EXPECT_FALSE(written.contains('#'));
    EXPECT_FALSE(written.contains('\r'));
    EXPECT_EQ(written.count('\n'), 303);
    ConfigMap expected = initialForms();
    expected["!version"] = "1";
    EXPECT_EQ(parse(written), expected);
}

TEST(FceuxConfigCodec, FileRoundTripKeepsEveryKey) {
    // Every key with a value other than its initial one, in reverse order, with comments, CR LF, a
    // duplicate and keys the table does not know.
    ConfigMap values;
    for (const auto& k : Codec::tableKeys()) {
        values[k.name] = k.width == 0   ? "C:\\games\\" + k.name + "  x"
                         : k.width == 1 ? "7"
                         : k.width == 4 ? "-5"
                                        : base64Of(pattern(k.width, int(k.name.size())));
    }
    values["!version"] = "3";
    values["zzUnknown"] = "keep me as I am";
    values["AUnknown"] = "0xZZ";
    QByteArray file = "# FCEUX configuration\r\n";
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        file += QByteArray::fromStdString(it->first) + " \t" + QByteArray::fromStdString(it->second) + "\r\n";
    }
    file += "soundrate 1\r\n# a later line wins\r\nsoundrate -5";
    const QString path = testenv::freshDir() + QStringLiteral("/fceux.cfg");
    writeFile(path, file);

    Codec codec;
    ConfigMap map;
    ASSERT_TRUE(codec.loadFceuxConfig(map, path));
    ASSERT_TRUE(codec.saveFceuxConfig(map, path));
    const QByteArray written = readFile(path);
    EXPECT_EQ(parse(written), values);
    EXPECT_EQ(written, Codec::formatConfig(values)) << "sorted, LF only, one blank between key and value";
    EXPECT_EQ(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fceux.cfg"})
        << "no temporary file left behind";

    // A fresh load of the written file gives the same values and the same bytes.
    Codec again;
    ConfigMap map2;
    ASSERT_TRUE(again.loadFceuxConfig(map2, path));
    EXPECT_EQ(again.text("\"odroms\""), std::optional<std::string>("C:\\games\\\"odroms\"  x"));
    EXPECT_EQ(again.bytes("GamePadConfig"), pattern(3360, int(std::string("GamePadConfig").size())));
    ASSERT_TRUE(again.saveFceuxConfig(map2, path));
    EXPECT_EQ(readFile(path), written);
}

TEST(FceuxConfigCodec, MissingFileIsCreatedWithEveryKeyAndUnwritablePathFails) {
    const QString dir = testenv::freshDir();
    Codec codec;
    ConfigMap map{{"stale", "entry"}};
    EXPECT_FALSE(codec.loadFceuxConfig(map, dir + QStringLiteral("/missing.cfg")));
    EXPECT_EQ(map, (ConfigMap{{"!version", "1"}}));
    ASSERT_TRUE(codec.saveFceuxConfig(map, dir + QStringLiteral("/missing.cfg")));
    EXPECT_EQ(parse(readFile(dir + QStringLiteral("/missing.cfg"))).size(), 303u);

    EXPECT_FALSE(codec.saveFceuxConfig(map, dir + QStringLiteral("/no-such-folder/fceux.cfg")));
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/no-such-folder")));
}

TEST(FceuxConfigCodec, PadGuidGoesIntoBytes20To35OfEachButtonRecord) {
    Codec codec;
    const QByteArray before = pattern(3360);
    ASSERT_TRUE(codec.setBytes("GamePadConfig", 0, before));
    const QByteArray guid = QByteArray::fromHex("00112233445566778899AABBCCDDEEFF");
    ASSERT_TRUE(codec.setPadDeviceGuid(2, guid));
    EXPECT_FALSE(codec.setPadDeviceGuid(4, guid));
    EXPECT_FALSE(codec.setPadDeviceGuid(0, guid.left(15)));

    QByteArray expected = before;
    for (int r = 0; r < 10; ++r) expected.replace((20 + r) * 84 + 20, 16, guid);
    EXPECT_EQ(codec.bytes("GamePadConfig"), expected);
    EXPECT_FALSE(codec.setBytes("GamePadConfig", 3350, guid)) << "past the block's end";
    EXPECT_FALSE(codec.setBytes("ResumeROM", 0, guid)) << "a text";
}
