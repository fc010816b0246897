#pragma once
// Platform codes carried in every `emu_type` field and their names. The names double as the folder
// names of a platform's games, so they must stay exactly as listed (case included). Any thread.

#include <QString>
#include <array>

class EmuType {
public:
    enum Code : int {
        ALLEMULATOR = 0,  // all platforms in filters; never a folder
        PS = 119,
        GBA = 120,
        SFC = 121,
        MD = 122,
        MAME = 123,
        GBC = 124,
        FC = 125,
        ARCADE = 126,
        NDS = 127,
        PSP = 129,
        N64 = 130,
        WSC = 131,
        DC = 133,
        PC = 138,
        WII = 140,
        PS2 = 142,
        MAMEPlus = 146,
        PCE = 148,
    };

    static constexpr int kCount = 19;

    // Parallel tables in ascending code order; pages and folder walks iterate them in this order.
    static constexpr std::array<int, kCount> kCodes{0,   119, 120, 121, 122, 123, 124, 125, 126, 127,
                                                    129, 130, 131, 133, 138, 140, 142, 146, 148};
    static constexpr std::array<const char*, kCount> kNames{
        "ALLEMULATOR", "PS",  "GBA", "SFC", "MD", "MAME", "GBC", "FC",       "ARCADE", "NDS",
        "PSP",         "N64", "WSC", "DC",  "PC", "WII",  "PS2", "MAMEPlus", "PCE"};

    // The platform's name, or an empty text for a code that is no platform (128, -1, ...).
    static QString name(int code);
    // True when the code is one of the table's codes (0 included).
    static bool contains(int code);
};
