#pragma once
// FCEUX's configuration file: "key value" lines read into an ordered map, the table of every key
// FCEUX uses with the width and value form of each, and the rewrite that keeps each key in its form.
// One object holds the values of the table's keys for one launch; one thread at a time per object.
//
// File format: a key, blanks or tabs, then the value to the end of the line (inner and trailing
// blanks kept); a line whose first non-blank character is '#' is a comment; a later line with the
// same key wins. Keys and values are bytes. Written files hold "key value\n" per entry in ascending
// byte order of the keys.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class FceuxConfigCodec {
public:
    using ConfigMap = std::map<std::string, std::string>;

    // A row of the table. A named row is one key: width 0 is a text, widths 1, 2 and 4 are integers
    // written in decimal, any other width a byte block written as base64. A row without a name links
    // a sub-table, read in its place; a row without a name and without a sub-table ends a table.
    struct ConfigRow {
        const char* name;
        const ConfigRow* table;
        int width;
    };
    static const ConfigRow FCEUX_CONFIG_TABLE[];

    struct Key {
        std::string name;
        int width;
    };
    // Every named row in table order, sub-tables in place of their links.
    static std::vector<Key> tableKeys();

    // GamePadConfig: 4 pads of 10 button records of 84 bytes; bytes 20 to 35 of a record hold the
    // first of its four device GUIDs.
    static constexpr int kPads = 4;
    static constexpr int kButtonsPerPad = 10;
    static constexpr int kButtonRecordSize = 84;
    static constexpr int kDeviceGuidOffset = 20;
    static constexpr int kGuidSize = 16;

    // Every key at its initial value.
    FceuxConfigCodec();

    // Empties the map, puts "!version" = "1" into it, then reads the file into the map and the map
    // into the table's keys. False when the file cannot be read; the keys then stay as they were.
    bool loadFceuxConfig(ConfigMap& map, const QString& path);
    // Adds the entries of the file's bytes to the map.
    static void readConfigLines(ConfigMap& map, const QByteArray& data);
    // Sets each key of the table that the map holds from the map's value; a value that does not fit
    // the key's form is logged and leaves the key as it was.
    void applyConfigTable(const ConfigMap& map, const ConfigRow* table);
    // Puts every key of the table into the map in its written form; other entries stay.
    void collectConfigTable(ConfigMap& map, const ConfigRow* table) const;
    // The file's bytes for the map.
    static QByteArray formatConfig(const ConfigMap& map);
    // Collects the table into the map and writes the map to the file through a temporary file
    // renamed into place, so a failed write never leaves FCEUX a cut file. False when the file
    // cannot be written.
    bool saveFceuxConfig(ConfigMap& map, const QString& path) const;

    // Reads the value text into `width` bytes at `variable`: "base64:" text, "0x" hex pairs, or for
    // widths 1, 2 and 4 a decimal integer the way atoi reads it, kept to the width's range instead of
    // overflowing. A shorter base64 or hex value changes only the leading bytes. False, with the
    // variable unchanged, when the value is refused.
    static bool decodeConfigValue(const std::string& text, uint8_t* variable, int width);
    // The written form of `width` bytes (widths 1, 2 and 4 read as little-endian integers).
    static std::string encodeConfigValue(const uint8_t* variable, int width);

    // The value of a text key (none when it holds no text) and the bytes of any other key; none or
    // empty for a name the table does not know.
    std::optional<std::string> text(const std::string& key) const;
    QByteArray bytes(const std::string& key) const;
    // Overwrites bytes of a key's variable; false when the key is unknown, a text, or too short.
    bool setBytes(const std::string& key, int offset, const QByteArray& data);
    // Binds every button of the pad (0 to 3) to the controller with this 16-byte GUID.
    bool setPadDeviceGuid(int pad, const QByteArray& guid);

private:
    struct Variable {
        int width = 0;
        std::string bytes;                // widths other than 0
        std::optional<std::string> text;  // width 0
    };

    std::map<std::string, Variable> m_vars;
};
