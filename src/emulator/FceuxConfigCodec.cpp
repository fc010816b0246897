#include "emulator/FceuxConfigCodec.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

#include "base/Log.h"
#include "base/StringUtil.h"

namespace {

// The sub-tables, linked from the top table after "ffbskip".
const FceuxConfigCodec::ConfigRow kSubTable1[] = {
    {"remotetport", nullptr, 4}, {"netlocalplayers", nullptr, 4}, {"netgamekey", nullptr, 0},
    {"netplayhost", nullptr, 0}, {"netplaynick", nullptr, 0},     {"netpassword", nullptr, 0},
    {nullptr, nullptr, 0},
};
const FceuxConfigCodec::ConfigRow kSubTable2[] = {
    {"powerpadsc", nullptr, 2016},      {"QuizKingButtons", nullptr, 504}, {"FTrainerButtons", nullptr, 1008},
    {"HyperShotButtons", nullptr, 336}, {"MahjongButtons", nullptr, 1764}, {"GamePadConfig", nullptr, 3360},
    {"GamePadPreset1", nullptr, 3360},  {"GamePadPreset2", nullptr, 3360}, {"GamePadPreset3", nullptr, 3360},
    {"fkbmap", nullptr, 6048},          {"suborkbmap", nullptr, 8064},     {nullptr, nullptr, 0},
};
const FceuxConfigCodec::ConfigRow kSubTable3[] = {
    {"FCEUD_CommandMapping", nullptr, 472},
    {nullptr, nullptr, 0},
};

// Initial values that differ from zero; every other integer and block starts as zeros and every text
// as none.
const struct {
    const char* name;
    int64_t value;
} kInitialValues[] = {
    {"soundrate", 44100},      {"soundvolume", 150},     {"soundbuftime", 50},
    {"soundTrianglevol", 256}, {"soundSquare1vol", 256}, {"soundSquare2vol", 256},
    {"soundNoisevol", 256},    {"soundPCMvol", 256},     {"\"srendline\"", 8},
    {"\"erendline\"", 231},    {"\"erendlinep\"", 239},  {"remotetport", 4046},
    {"DbgSizeX", -1},          {"DbgSizeY", -1},         {"taseditorConfig.greenzoneCapacity", 10000},
    {"gNoBGFillColor", 255},
};

bool isIntegerWidth(int width) {
    return width == 1 || width == 2 || width == 4;
}

void storeInteger(int64_t value, uint8_t* variable, int width) {
    const uint64_t bits = uint64_t(value);
    for (int i = 0; i < width; ++i) variable[i] = uint8_t(bits >> (8 * i));
}

uint64_t loadInteger(const uint8_t* variable, int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= uint64_t(variable[i]) << (8 * i);
    return v;
}

// atoi's reading (leading white space, a sign, digits up to the first other character; no digits
// give 0), but kept to what `width` bytes hold, signed or unsigned, where atoi would overflow.
int64_t parseDecimal(const std::string& text, int width) {
    const int64_t low = -(int64_t(1) << (8 * width - 1));
    const int64_t high = (int64_t(1) << (8 * width)) - 1;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t v = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = std::min<int64_t>(v * 10 + (text[i] - '0'), high + 1);
    }
    return std::clamp<int64_t>(negative ? -v : v, low, high);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;  // not checked: a stray character counts as 0
}

// Decodes into `out`, which already holds the variable's bytes; only the bytes the text covers change.
bool decodeBase64(const std::string& text, std::string& out) {
    const size_t width = out.size();
    size_t pos = 0;
    size_t stored = 0;
    while (pos < text.size() && stored < width) {
        if (text.size() - pos < 4) return false;
        int v[4];
        for (int k = 0; k < 4; ++k) {
            const auto c = static_cast<unsigned char>(text[pos + size_t(k)]);
            if (c >= 128) return false;
            v[k] = BASE64_TABLE[128 + c];
            if (v[k] < 0) return false;
        }
        const uint8_t group[3] = {uint8_t(v[0] << 2 | v[1] >> 4), uint8_t((v[1] & 0x0F) << 4 | v[2] >> 2),
                                  uint8_t((v[2] & 0x03) << 6 | v[3])};
        size_t count = 3;
        if (text[pos + 2] == '=') {
            count = 1;
        } else if (text[pos + 3] == '=') {
            count = 2;
        }
        count = std::min(count, width - stored);
        for (size_t k = 0; k < count; ++k) out[stored++] = char(group[k]);
        pos += 4;
    }
    return true;
}

void collectKeys(const FceuxConfigCodec::ConfigRow* table, std::vector<FceuxConfigCodec::Key>& out) {
    for (const auto* row = table; row->name || row->table; ++row) {
        if (!row->name) {
            collectKeys(row->table, out);
            continue;
        }
        out.push_back({row->name, row->width});
    }
}

}  // namespace

// Every key FCEUX keeps in its configuration file, with its width.
const FceuxConfigCodec::ConfigRow FceuxConfigCodec::FCEUX_CONFIG_TABLE[] = {
    {"recent_files[0]", nullptr, 0},
    {"recent_files[1]", nullptr, 0},
    {"recent_files[2]", nullptr, 0},
    {"recent_files[3]", nullptr, 0},
    {"recent_files[4]", nullptr, 0},
    {"recent_files[5]", nullptr, 0},
    {"recent_files[6]", nullptr, 0},
    {"recent_files[7]", nullptr, 0},
    {"recent_files[8]", nullptr, 0},
    {"recent_files[9]", nullptr, 0},
    {"memw_recent_files[0]", nullptr, 0},
    {"memw_recent_files[1]", nullptr, 0},
    {"memw_recent_files[2]", nullptr, 0},
    {"memw_recent_files[3]", nullptr, 0},
    {"memw_recent_files[4]", nullptr, 0},
    {"recent_lua[0]", nullptr, 0},
    {"recent_lua[1]", nullptr, 0},
    {"recent_lua[2]", nullptr, 0},
    {"recent_lua[3]", nullptr, 0},
    {"recent_lua[4]", nullptr, 0},
    {"recent_movie[0]", nullptr, 0},
    {"recent_movie[1]", nullptr, 0},
    {"recent_movie[2]", nullptr, 0},
    {"recent_movie[3]", nullptr, 0},
    {"recent_movie[4]", nullptr, 0},
    {"ramWatchRecent[0]", nullptr, 0},
    {"ramWatchRecent[1]", nullptr, 0},
    {"ramWatchRecent[2]", nullptr, 0},
    {"ramWatchRecent[3]", nullptr, 0},
    {"ramWatchRecent[4]", nullptr, 0},
    {"recentProjectsArray[0]", nullptr, 0},
    {"recentProjectsArray[1]", nullptr, 0},
    {"recentProjectsArray[2]", nullptr, 0},
    {"recentProjectsArray[3]", nullptr, 0},
    {"recentProjectsArray[4]", nullptr, 0},
    {"recentProjectsArray[5]", nullptr, 0},
    {"recentProjectsArray[6]", nullptr, 0},
    {"recentProjectsArray[7]", nullptr, 0},
    {"recentProjectsArray[8]", nullptr, 0},
    {"recentProjectsArray[9]", nullptr, 0},
    {"ResumeROM", nullptr, 0},
    {"\"odroms\"", nullptr, 0},
    {"\"odnonvol\"", nullptr, 0},
    {"\"odstates\"", nullptr, 0},
    {"\"odfdsrom\"", nullptr, 0},
    {"\"odsnaps\"", nullptr, 0},
    {"\"odcheats\"", nullptr, 0},
    {"\"odmovies\"", nullptr, 0},
    {"\"odmemwatch\"", nullptr, 0},
    {"\"odmacro\"", nullptr, 0},
    {"\"odinput\"", nullptr, 0},
    {"\"odlua\"", nullptr, 0},
    {"\"odavi\"", nullptr, 0},
    {"\"odbase\"", nullptr, 0},
    {"MemWatchDir", nullptr, 0},
    {"taseditorConfigLastAuthorName", nullptr, 0},
    {"AutoResumePlay", nullptr, 1},
    {"gNoBGFillColor", nullptr, 1},
    {"force_grayscale", nullptr, 1},
    {"muteTurbo", nullptr, 1},
    {"MemWatchLoadOnStart", nullptr, 1},
    {"MemWatchLoadFileOnStart", nullptr, 1},
    {"MemWCollapsed", nullptr, 1},
    {"BindToMain", nullptr, 1},
    {"frameAdvanceLagSkip", nullptr, 1},
    {"debuggerAutoload", nullptr, 1},
    {"symbDebugEnabled", nullptr, 1},
    {"debuggerSaveLoadDEBFiles", nullptr, 1},
    {"debuggerDisplayROMoffsets", nullptr, 1},
    {"fullSaveStateLoads", nullptr, 1},
    {"MemView_HighlightActivity", nullptr, 1},
    {"MemView_HighlightActivity_FadeWhenPaused", nullptr, 1},
    {"PPUView_maskUnusedGraphics", nullptr, 1},
    {"PPUView_invertTheMask", nullptr, 1},
    {"autosaveCDL", nullptr, 1},
    {"autoloadCDL", nullptr, 1},
    {"autoresumeCDLogging", nullptr, 1},
    {"taseditorConfig.windowIsMaximized", nullptr, 1},
    {"taseditorConfig.findnoteMatchCase", nullptr, 1},
    {"taseditorConfig.findnoteSearchUp", nullptr, 1},
    {"taseditorConfig.followPlaybackCursor", nullptr, 1},
    {"taseditorConfig.turboSeek", nullptr, 1},
    {"taseditorConfig.autoRestoreLastPlaybackPosition", nullptr, 1},
    {"taseditorConfig.recordingUsePattern", nullptr, 1},
    {"taseditorConfig.enableLuaAutoFunction", nullptr, 1},
    {"taseditorConfig.displayBranchesTree", nullptr, 1},
    {"taseditorConfig.displayBranchScreenshots", nullptr, 1},
    {"taseditorConfig.displayBranchDescriptions", nullptr, 1},
    {"taseditorConfig.enableHotChanges", nullptr, 1},
    {"taseditorConfig.followUndoContext", nullptr, 1},
    {"taseditorConfig.followMarkerNoteContext", nullptr, 1},
    {"taseditorConfig.enableGreenzoning", nullptr, 1},
    {"taseditorConfig.autofirePatternSkipsLag", nullptr, 1},
    {"taseditorConfig.autoAdjustInputAccordingToLag", nullptr, 1},
    {"taseditorConfig.drawInputByDragging", nullptr, 1},
    {"taseditorConfig.combineConsecutiveRecordingsAndDraws", nullptr, 1},
    {"taseditorConfig.use1PKeysForAllSingleRecordings", nullptr, 1},
    {"taseditorConfig.useInputKeysForColumnSet", nullptr, 1},
    {"taseditorConfig.bindMarkersToInput", nullptr, 1},
    {"taseditorConfig.emptyNewMarkerNotes", nullptr, 1},
    {"taseditorConfig.oldControlSchemeForBranching", nullptr, 1},
    {"taseditorConfig.branchesRestoreEntireMovie", nullptr, 1},
    {"taseditorConfig.HUDInBranchScreenshots", nullptr, 1},
    {"taseditorConfig.autopauseAtTheEndOfMovie", nullptr, 1},
    {"taseditorConfig.lastExportedSubtitlesStatus", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SaveInBinary", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SaveMarkers", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SaveBookmarks", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SaveHistory", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SavePianoRoll", nullptr, 1},
    {"taseditorConfig.projectSavingOptions_SaveSelection", nullptr, 1},
    {"taseditorConfig.saveCompact_SaveInBinary", nullptr, 1},
    {"taseditorConfig.saveCompact_SaveMarkers", nullptr, 1},
    {"taseditorConfig.saveCompact_SaveBookmarks", nullptr, 1},
    {"taseditorConfig.saveCompact_SaveHistory", nullptr, 1},
    {"taseditorConfig.saveCompact_SavePianoRoll", nullptr, 1},
    {"taseditorConfig.saveCompact_SaveSelection", nullptr, 1},
    {"taseditorConfig.autosaveEnabled", nullptr, 1},
    {"taseditorConfig.autosaveSilent", nullptr, 1},
    {"taseditorConfig.tooltipsEnabled", nullptr, 1},
    {"lagCounterDisplay", nullptr, 1},
    {"oldInputDisplay", nullptr, 1},
    {"movieSubtitles", nullptr, 1},
    {"subtitlesOnAVI", nullptr, 1},
    {"bindSavestate", nullptr, 1},
    {"autoMovieBackup", nullptr, 1},
    {"rightClickEnabled", nullptr, 1},
    {"fullscreenByDoubleclick", nullptr, 1},
    {"AutoRWLoad", nullptr, 1},
    {"RWSaveWindowPos", nullptr, 1},
    {"backupSavestates", nullptr, 1},
    {"compressSavestates", nullptr, 1},
    {"pauseWhileActive", nullptr, 1},
    {"enableHUDrecording", nullptr, 1},
    {"disableMovieMessages", nullptr, 1},
    {"replaceP2StartWithMicrophone", nullptr, 1},
    {"SingleInstanceOnly", nullptr, 1},
    {"Show_FPS", nullptr, 1},
    {"ntsccol", nullptr, 4},
    {"ntsctint", nullptr, 4},
    {"ntschue", nullptr, 4},
    {"\"palyo\"", nullptr, 4},
    {"\"genie\"", nullptr, 4},
    {"\"fs\"", nullptr, 4},
    {"\"vgamode\"", nullptr, 4},
    {"\"sound\"", nullptr, 4},
    {"\"sicon\"", nullptr, 4},
    {"newppu", nullptr, 4},
    {"winspecial", nullptr, 4},
    {"NTSCwinspecial", nullptr, 4},
    {"soundrate", nullptr, 4},
    {"soundbuftime", nullptr, 4},
    {"soundoptions", nullptr, 4},
    {"soundquality", nullptr, 4},
    {"soundvolume", nullptr, 4},
    {"soundTrianglevol", nullptr, 4},
    {"soundSquare1vol", nullptr, 4},
    {"soundSquare2vol", nullptr, 4},
    {"soundNoisevol", nullptr, 4},
    {"soundPCMvol", nullptr, 4},
    {"goptions", nullptr, 4},
    {"\"eoptions\"", nullptr, 4},
    {"\"vmcx\"", nullptr, 4},
    {"\"vmcy\"", nullptr, 4},
    {"\"vmcb\"", nullptr, 4},
    {"\"vmcf\"", nullptr, 4},
    {"\"vmcxs\"", nullptr, 4},
    {"\"vmcys\"", nullptr, 4},
    {"\"vmspecial\"", nullptr, 4},
    {"\"srendline\"", nullptr, 4},
    {"\"erendline\"", nullptr, 4},
    {"\"srendlinep\"", nullptr, 4},
    {"\"erendlinep\"", nullptr, 4},
    {"directDrawModeWindowed", nullptr, 4},
    {"directDrawModeFullscreen", nullptr, 4},
    {"winsync", nullptr, 4},
    {"\"988fssync\"", nullptr, 4},
    {"ismaximized", nullptr, 4},
    {"maxconbskip", nullptr, 4},
    {"ffbskip", nullptr, 4},
    {nullptr, kSubTable1, 0},
    {nullptr, kSubTable2, 0},
    {nullptr, kSubTable3, 0},
    {"autoHoldKey", nullptr, 4},
    {"autoHoldClearKey", nullptr, 4},
    {"frame_display", nullptr, 4},
    {"rerecord_display", nullptr, 4},
    {"input_display", nullptr, 4},
    {"EnableBackgroundInput", nullptr, 4},
    {"frameAdvance_Delay", nullptr, 4},
    {"EnableAutosave", nullptr, 4},
    {"AutosaveQty", nullptr, 4},
    {"AutosaveFrequency", nullptr, 4},
    {"allowUDLR", nullptr, 4},
    {"debuggerFontSize", nullptr, 4},
    {"hexeditorFontSize", nullptr, 4},
    {"frameSkipAmt", nullptr, 4},
    {"fps_scale_frameadvance", nullptr, 4},
    {"ChtPosX", nullptr, 4},
    {"ChtPosY", nullptr, 4},
    {"DbgPosX", nullptr, 4},
    {"DbgPosY", nullptr, 4},
    {"DbgSizeX", nullptr, 4},
    {"DbgSizeY", nullptr, 4},
    {"MemViewSizeX", nullptr, 4},
    {"MemViewSizeY", nullptr, 4},
    {"MemView_wndx", nullptr, 4},
    {"MemView_wndy", nullptr, 4},
    {"MemView_HighlightActivity_FadingPeriod", nullptr, 4},
    {"MemFind_wndx", nullptr, 4},
    {"MemFind_wndy", nullptr, 4},
    {"NTViewPosX", nullptr, 4},
    {"NTViewPosY", nullptr, 4},
    {"PPUViewPosX", nullptr, 4},
    {"PPUViewPosY", nullptr, 4},
    {"MainWindow_wndx", nullptr, 4},
    {"MainWindow_wndy", nullptr, 4},
    {"MemWatch_wndx", nullptr, 4},
    {"MemWatch_wndy", nullptr, 4},
    {"Monitor_wndx", nullptr, 4},
    {"Monitor_wndy", nullptr, 4},
    {"logging_options", nullptr, 4},
    {"log_lines_option", nullptr, 4},
    {"Tracer_wndx", nullptr, 4},
    {"Tracer_wndy", nullptr, 4},
    {"Tracer_wndWidth", nullptr, 4},
    {"Tracer_wndHeight", nullptr, 4},
    {"CDLogger_wndx", nullptr, 4},
    {"CDLogger_wndy", nullptr, 4},
    {"GGConv_wndx", nullptr, 4},
    {"GGConv_wndy", nullptr, 4},
    {"TextHookerPosX", nullptr, 4},
    {"TextHookerPosY", nullptr, 4},
    {"MetaPosX", nullptr, 4},
    {"MetaPosY", nullptr, 4},
    {"MLogPosX", nullptr, 4},
    {"MLogPosY", nullptr, 4},
    {"pauseAfterPlayback", nullptr, 4},
    {"closeFinishedMovie", nullptr, 4},
    {"suggestReadOnlyReplay", nullptr, 4},
    {"AFon", nullptr, 4},
    {"AFoff", nullptr, 4},
    {"AutoFireOffset", nullptr, 4},
    {"DesynchAutoFire", nullptr, 4},
    {"taseditorConfig.windowX", nullptr, 4},
    {"taseditorConfig.windowY", nullptr, 4},
    {"taseditorConfig.windowWidth", nullptr, 4},
    {"taseditorConfig.windowHeight", nullptr, 4},
    {"taseditorConfig.savedWindowX", nullptr, 4},
    {"taseditorConfig.savedWindowY", nullptr, 4},
    {"taseditorConfig.savedWindowWidth", nullptr, 4},
    {"taseditorConfig.savedWindowHeight", nullptr, 4},
    {"taseditorConfig.findnoteWindowX", nullptr, 4},
    {"taseditorConfig.findnoteWindowY", nullptr, 4},
    {"taseditorConfig.superimpose", nullptr, 4},
    {"taseditorConfig.greenzoneCapacity", nullptr, 4},
    {"taseditorConfig.maxUndoLevels", nullptr, 4},
    {"taseditorConfig.lastExportedInputType", nullptr, 4},
    {"taseditorConfig.projectSavingOptions_GreenzoneSavingMode", nullptr, 4},
    {"taseditorConfig.saveCompact_GreenzoneSavingMode", nullptr, 4},
    {"taseditorConfig.autosavePeriod", nullptr, 4},
    {"taseditorConfig.currentPattern", nullptr, 4},
    {"ClipSidesOffset", nullptr, 4},
    {"PPUViewRefresh", nullptr, 4},
    {"NTViewRefresh", nullptr, 4},
    {"CurrentState", nullptr, 4},
    {"HexRowHeightBorder", nullptr, 4},
    {"HexBackColorR", nullptr, 4},
    {"HexBackColorG", nullptr, 4},
    {"HexBackColorB", nullptr, 4},
    {"HexForeColorR", nullptr, 4},
    {"HexForeColorG", nullptr, 4},
    {"HexForeColorB", nullptr, 4},
    {"HexFreezeColorR", nullptr, 4},
    {"HexFreezeColorG", nullptr, 4},
    {"HexFreezeColorB", nullptr, 4},
    {"RomFreezeColorR", nullptr, 4},
    {"RomFreezeColorG", nullptr, 4},
    {"RomFreezeColorB", nullptr, 4},
    {"ramw_x", nullptr, 4},
    {"ramw_y", nullptr, 4},
    {"winsizemulx", nullptr, 8},
    {"winsizemuly", nullptr, 8},
    {"tvAspectX", nullptr, 8},
    {"tvAspectY", nullptr, 8},
    {"\"cpalette\"", nullptr, 192},
    {"\"InputType\"", nullptr, 12},
    {nullptr, nullptr, 0},
};

std::vector<FceuxConfigCodec::Key> FceuxConfigCodec::tableKeys() {
    std::vector<Key> keys;
    collectKeys(FCEUX_CONFIG_TABLE, keys);
    return keys;
}

FceuxConfigCodec::FceuxConfigCodec() {
    for (const Key& key : tableKeys()) {
        Variable& var = m_vars[key.name];
        var.width = key.width;
        if (key.width > 0) var.bytes.assign(size_t(key.width), '\0');
    }
    for (const auto& initial : kInitialValues) {
        Variable& var = m_vars.at(initial.name);
        storeInteger(initial.value, reinterpret_cast<uint8_t*>(var.bytes.data()), var.width);
    }
}

bool FceuxConfigCodec::loadFceuxConfig(ConfigMap& map, const QString& path) {
    map.clear();
    map["!version"] = "1";
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_DEBUG("FCEUX configuration {} not read: {}", path, file.errorString());
        return false;
    }
    readConfigLines(map, file.readAll());
    applyConfigTable(map, FCEUX_CONFIG_TABLE);
    return true;
}

void FceuxConfigCodec::readConfigLines(ConfigMap& map, const QByteArray& data) {
    enum class State { NewLine, Key, Separator, Value, Comment };
    State state = State::NewLine;
    std::string key;
    std::string value;
    const auto store = [&] { map[key] = value; };
    for (const char c : data) {
        const bool blank = c == ' ' || c == '\t';
        const bool lineEnd = c == '\n' || c == '\r';
        switch (state) {
            case State::NewLine:
                if (blank || lineEnd) break;
                if (c == '#') {
                    state = State::Comment;
                    break;
                }
                key.assign(1, c);
                value.clear();
                state = State::Key;
                break;
            case State::Key:
                if (lineEnd) {
                    store();
                    state = State::NewLine;
                } else if (blank) {
                    state = State::Separator;
                } else {
                    key += c;
                }
                break;
            case State::Separator:
                if (lineEnd) {
                    store();
                    state = State::NewLine;
                } else if (!blank) {
                    value += c;
                    state = State::Value;
                }
                break;
            case State::Value:
                if (lineEnd) {
                    store();
                    state = State::NewLine;
                } else {
                    value += c;
                }
                break;
            case State::Comment:
                if (lineEnd) state = State::NewLine;
                break;
        }
    }
    // Only a last line without its line end is still pending. (A file without any entry must not
    // gain an entry with an empty key: it would be written back as a line of a single blank.)
    if (state == State::Key || state == State::Separator || state == State::Value) store();
}

void FceuxConfigCodec::applyConfigTable(const ConfigMap& map, const ConfigRow* table) {
    for (const auto* row = table; row->name || row->table; ++row) {
        if (!row->name) {
            applyConfigTable(map, row->table);
            continue;
        }
        const auto found = map.find(row->name);
        if (found == map.end()) continue;
        Variable& var = m_vars.at(row->name);
        if (row->width == 0) {
            var.text = found->second.empty() ? std::nullopt : std::optional<std::string>(found->second);
            continue;
        }
        if (!decodeConfigValue(found->second, reinterpret_cast<uint8_t*>(var.bytes.data()), row->width)) {
            LOG_WARN("Config error: error parsing parameter {}", row->name);
        }
    }
}

void FceuxConfigCodec::collectConfigTable(ConfigMap& map, const ConfigRow* table) const {
    for (const auto* row = table; row->name || row->table; ++row) {
        if (!row->name) {
            collectConfigTable(map, row->table);
            continue;
        }
        const Variable& var = m_vars.at(row->name);
        map[row->name] =
            row->width == 0
                ? var.text.value_or(std::string())
                : encodeConfigValue(reinterpret_cast<const uint8_t*>(var.bytes.data()), row->width);
    }
}

QByteArray FceuxConfigCodec::formatConfig(const ConfigMap& map) {
    QByteArray out;
    for (const auto& [key, value] : map) {
        out.append(key.data(), qsizetype(key.size()));
        out += ' ';
        out.append(value.data(), qsizetype(value.size()));
        out += '\n';
    }
    return out;
}

bool FceuxConfigCodec::saveFceuxConfig(ConfigMap& map, const QString& path) const {
    collectConfigTable(map, FCEUX_CONFIG_TABLE);
    const QByteArray data = formatConfig(map);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        LOG_WARN("FCEUX configuration {} cannot be written: {}", path, file.errorString());
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        LOG_WARN("FCEUX configuration {} cannot be written: {}", path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

bool FceuxConfigCodec::decodeConfigValue(const std::string& text, uint8_t* variable, int width) {
    if (width <= 0) return false;
    static constexpr char kBase64Prefix[] = "base64:";
    constexpr size_t kBase64PrefixLength = sizeof kBase64Prefix - 1;
    if (text.compare(0, kBase64PrefixLength, kBase64Prefix) == 0) {
        // All or nothing: a value that fails in a later group must not leave its earlier groups behind.
        std::string decoded(reinterpret_cast<const char*>(variable), size_t(width));
        if (!decodeBase64(text.substr(kBase64PrefixLength), decoded)) return false;
        std::memcpy(variable, decoded.data(), decoded.size());
        return true;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const size_t pairs = std::min((text.size() - 2) / 2, size_t(width));
        for (size_t i = 0; i < pairs; ++i) {
            variable[i] = uint8_t(hexDigit(text[2 + 2 * i]) << 4 | hexDigit(text[3 + 2 * i]));
        }
        return true;
    }
    if (!isIntegerWidth(width)) return false;
    storeInteger(parseDecimal(text, width), variable, width);
    return true;
}

std::string FceuxConfigCodec::encodeConfigValue(const uint8_t* variable, int width) {
    if (width == 4) return std::to_string(int32_t(uint32_t(loadInteger(variable, 4))));
    if (isIntegerWidth(width)) return std::to_string(loadInteger(variable, width));
    const QByteArray raw(reinterpret_cast<const char*>(variable), qsizetype(std::max(width, 0)));
    return "base64:" + raw.toBase64().toStdString();
}

std::optional<std::string> FceuxConfigCodec::text(const std::string& key) const {
    const auto found = m_vars.find(key);
    if (found == m_vars.end()) return std::nullopt;
    return found->second.text;
}

QByteArray FceuxConfigCodec::bytes(const std::string& key) const {
    const auto found = m_vars.find(key);
    if (found == m_vars.end()) return QByteArray();
    return QByteArray::fromStdString(found->second.bytes);
}

bool FceuxConfigCodec::setBytes(const std::string& key, int offset, const QByteArray& data) {
    const auto found = m_vars.find(key);
    if (found == m_vars.end() || found->second.width == 0 || offset < 0) return false;
    std::string& bytes = found->second.bytes;
    if (size_t(offset) + size_t(data.size()) > bytes.size()) return false;
    std::memcpy(bytes.data() + offset, data.constData(), size_t(data.size()));
    return true;
}

bool FceuxConfigCodec::setPadDeviceGuid(int pad, const QByteArray& guid) {
    if (pad < 0 || pad >= kPads || guid.size() != kGuidSize) return false;
    for (int button = 0; button < kButtonsPerPad; ++button) {
        const int record = (pad * kButtonsPerPad + button) * kButtonRecordSize;
        if (!setBytes("GamePadConfig", record + kDeviceGuidOffset, guid)) return false;
    }
    return true;
}
