#include "standin/Catalogue.h"

#include <archive.h>
#include <archive_entry.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <random>

using nlohmann::json;

namespace standin {
namespace {

// Every file in a package carries this time, so the packages (and their digests) never change.
constexpr time_t kPackageTime = 1725148800;  // 2024-09-01 00:00:00 UTC
constexpr std::int64_t kFirstGameId = 1000101;
constexpr int kGameCount = 126;  // seven per platform
constexpr int kBannerCount = 4;

const char* const kFirstWords[] = {"星尘", "云端", "霓虹", "琥珀", "雾岛", "赤焰",
                                   "银河", "竹林", "潮汐", "青铜", "风铃", "石榴"};
const char* const kSecondWords[] = {"旅人", "工坊", "信使", "方块", "列车", "花园",
                                    "灯塔", "飞艇", "棋局", "小队", "猎手", "乐团"};
const char* const kEndings[] = {"物语", "大冒险", "探险记", "竞速赛", "对决", "奇遇记"};
const char* const kLatinNames[] = {"Pixel Lantern", "Moss Courier", "Tin Comet",   "Velvet Drift",
                                   "Quartz Kettle", "Orbit Garden", "Paper Rally", "Lumen Loop"};

bool isArcade(const CatalogueGame& g) {
    return g.platform->arcade;
}

std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string megabytes(std::size_t bytes) {
    const double mb = std::max(0.01, double(bytes) / 1048576.0);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", mb);
    return buf;
}

std::string md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// Bytes that do not compress, so a package is about as large as its content and a transfer has
// something to resume.
std::string noise(std::uint32_t seed, std::size_t size) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = char(gen() & 0xff);
    return out;
}

struct ZipEntry {
    std::string name;
    std::string content;
    bool executable = false;
};

la_ssize_t appendToString(struct archive*, void* data, const void* buffer, size_t length) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
    return la_ssize_t(length);
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    archive_write_zip_set_compression_deflate(a);
    archive_write_set_bytes_in_last_block(a, 1);  // no padding behind the central directory
    archive_write_open2(a, &out, nullptr, appendToString, nullptr, nullptr);
    for (const ZipEntry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname_utf8(entry, e.name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.executable ? 0755 : 0644);
        archive_entry_set_size(entry, la_int64_t(e.content.size()));
        archive_entry_set_mtime(entry, kPackageTime, 0);
        archive_write_header(a, entry);
        archive_write_data(a, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

QColor colourFor(std::uint32_t seed) {
    return QColor::fromHsv(int((seed * 47u) % 360u), 150 + int(seed % 60u), 200);
}

// A coloured card with a title: the stand-in's cover, screenshot and banner pictures.
std::string drawPicture(int width, int height, std::uint32_t seed, const QString& title,
                        const QString& subtitle, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, width, height);
    const QColor colour = colourFor(seed);
    gradient.setColorAt(0, colour.lighter(120));
    gradient.setColorAt(1, colour.darker(160));
    p.fillRect(image.rect(), gradient);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(QPoint(int(seed % unsigned(width)), height / 3), height / 2, height / 2);
    // Text needs the font database, which only exists beside a QGuiApplication.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        p.setPen(Qt::white);
        QFont font;
        font.setBold(true);
        font.setPixelSize(std::max(12, std::min(width, height) / 8));
        p.setFont(font);
        const QRect box = image.rect().adjusted(width / 16, height / 16, -width / 16, -height / 4);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, title);
        font.setBold(false);
        font.setPixelSize(std::max(10, std::min(width, height) / 14));
        p.setFont(font);
        p.drawText(image.rect().adjusted(0, height * 3 / 4, 0, -height / 32), Qt::AlignHCenter | Qt::AlignTop,
                   subtitle);
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 85);
    return bytes.toStdString();
}

// Digits of a path segment, or -1 when the segment is not a plain decimal number.
long long number(const std::string& s) {
    if (s.empty() || s.size() > 12 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoll(s);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string volumeSuffix(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%03d", n);
    return buf;
}

// The runtime components: A is a 32-bit program, B a 64-bit one, as the catalogue's own come in
// both widths (a 32-bit system runtime and its x64 build).
struct DemoComponent {
    int id;
    const char* letter;
    int bits;
};
constexpr DemoComponent kComponents[] = {{1, "A", 32}, {2, "B", 64}};

const DemoComponent* demoComponent(long long id) {
    for (const DemoComponent& c : kComponents)
        if (c.id == id) return &c;
    return nullptr;
}

std::string componentRegName(const DemoComponent& c) {
    return std::string("Zoqari Demo Runtime ") + c.letter;
}

// The bytes of the file, or empty when it cannot be read.
std::string readProgram(const QString& path) {
    if (path.isEmpty()) return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

std::string placeholderScript(const std::string& what) {
    return "#!/bin/sh\n# " + what +
           " of the local stand-in service: a placeholder that only shows what it was asked to do.\n"
           "echo \"" +
           what + ": $*\"\nexit 0\n";
}

}  // namespace

const std::vector<Platform>& Catalogue::platforms() {
    static const std::vector<Platform> table = {
        {119, "PS", "bin", false},  {120, "GBA", "gba", false},     {121, "SFC", "sfc", false},
        {122, "MD", "md", false},   {123, "MAME", "zip", true},     {124, "GBC", "gbc", false},
        {125, "FC", "nes", false},  {126, "ARCADE", "zip", true},   {127, "NDS", "nds", false},
        {129, "PSP", "iso", false}, {130, "N64", "n64", false},     {131, "WSC", "wsc", false},
        {133, "DC", "cdi", false},  {138, "PC", "exe", false},      {140, "WII", "wbfs", false},
        {142, "PS2", "iso", false}, {146, "MAMEPlus", "zip", true}, {148, "PCE", "pce", false},
    };
    return table;
}

const Platform* Catalogue::platform(int code) {
    for (const Platform& p : platforms())
        if (p.code == code) return &p;
    return nullptr;
}

const std::vector<std::string>& Catalogue::categories() {
    static const std::vector<std::string> names = {"动作",     "射击", "格斗", "赛车",
                                                   "角色扮演", "益智", "体育", "冒险"};
    return names;
}

const std::vector<std::string>& Catalogue::languages() {
    // The last one is not among the languages that the category page keeps.
    static const std::vector<std::string> names = {"简体中文", "繁体中文", "日文", "英文", "韩文"};
    return names;
}

Catalogue::Catalogue() : Catalogue(Options{}) {}

Catalogue::Catalogue(Options options) : options_(std::move(options)) {
    // Only the demo installer is served as one: any other file would install nothing.
    const auto installer = [](const QString& path) {
        std::string bytes = readProgram(path);
        return madeOutFor(bytes, "-").empty() ? std::string() : bytes;
    };
    installer32_ = installer(options_.installer32);
    installer64_ = installer(options_.installer64);
    const auto& table = platforms();
    games_.reserve(kGameCount);
    for (int i = 0; i < kGameCount; ++i) {
        CatalogueGame g;
        g.id = kFirstGameId + i;
        g.platform = &table[std::size_t(i) % table.size()];
        const std::string composed = std::string(kFirstWords[i % 12]) + kSecondWords[(i / 12 + i % 12) % 12] +
                                     kEndings[(i + i / 12) % 6];
        g.latin = i % 16 == 5;
        g.name = g.latin ? kLatinNames[(i / 16) % 8] : composed;
        g.orgName = g.latin ? composed : "Demo Title No. " + std::to_string(i + 1);
        g.slug = "zq" + std::to_string(g.id);
        g.category = (i * 3 + i / 18) % int(categories().size());
        switch (i % 4) {
            case 0:
                g.languages = {0};
                break;
            case 1:
                g.languages = {0, 3};
                break;
            case 2:
                g.languages = {1, 2};
                break;
            default:
                g.languages = {0, 1, 3};
                break;
        }
        if (i % 10 == 7) g.languages.push_back(4);
        g.recommend = (i * 37) % 101;
        g.downloads = 1000 + (i * 7919) % 50000;
        g.age = (i * 11) % 90;
        g.rating = 1 + (i * 3) % 5;
        g.screenshots = 2 + i % 3;
        g.portraitShots = i % 5 == 2;
        g.volumes = (!g.platform->arcade && i % 9 == 4) ? 3 : 0;
        games_.push_back(std::move(g));
    }
}

bool Catalogue::hasInstaller(int bits) const {
    return !(bits == 64 ? installer64_ : installer32_).empty();
}

std::string Catalogue::madeOutFor(const std::string& program, const std::string& name) {
    const std::string marker = kInstallerNameMarker;
    const std::size_t at = program.find(marker);
    if (at == std::string::npos || program.find(marker, at + 1) != std::string::npos) return {};
    const std::size_t slot = at + marker.size();
    if (program.size() < slot + kInstallerNameSlot) return {};
    // The last byte of the slot stays NUL, so the name always ends.
    if (name.empty() || name.size() >= kInstallerNameSlot || name.find('\0') != std::string::npos) return {};
    std::string out = program;
    std::fill(out.begin() + std::ptrdiff_t(slot), out.begin() + std::ptrdiff_t(slot + kInstallerNameSlot),
              '\0');
    out.replace(slot, name.size(), name);
    return out;
}

const CatalogueGame* Catalogue::find(std::int64_t id) const {
    if (id < kFirstGameId || id >= kFirstGameId + std::int64_t(games_.size())) return nullptr;
    return &games_[std::size_t(id - kFirstGameId)];
}

std::string Catalogue::packageFileName(const CatalogueGame& game) {
    return isArcade(game) ? game.slug + ".zip" : std::to_string(game.id) + ".zip";
}

std::string Catalogue::coverPath(const CatalogueGame& game) {
    return "/pic/cover/" + std::to_string(game.id) + ".png";
}

json Catalogue::gameJson(const CatalogueGame& g, const std::string& base) const {
    (void)base;  // game pictures are relative: the client puts the image host in front
    const std::size_t bytes = file("/files/game/" + std::to_string(g.id) + ".zip")->bytes.size();
    json shots = json::array();
    for (int n = 1; n <= g.screenshots; ++n)
        shots.push_back("/pic/shot/" + std::to_string(g.id) + "-" + std::to_string(n) + ".jpg");
    std::string language;
    for (int l : g.languages) language += (language.empty() ? "" : "|") + languages()[std::size_t(l)];
    char updated[32];
    std::snprintf(updated, sizeof updated, "2024-%02d-%02d 10:00:00", 9 - g.age / 30, 28 - g.age % 28);
    json j = {
        {"allscreens", shots},
        {"categoryid", std::to_string(g.category + 1)},
        {"categoryshortname", categories()[std::size_t(g.category)]},
        {"description", "《" + g.name + "》是为本地演示服务生成的" + std::string(g.platform->name) + "平台" +
                            categories()[std::size_t(g.category)] +
                            "游戏，封面和截图都是自动绘制的图片，游戏包里只有占位文件。"},
        {"downloads", std::to_string(g.downloads)},
        {"emulatorid", std::to_string(g.platform->code)},
        {"emulatorshortname", g.platform->name},
        {"filename", packageFileName(g)},
        {"filesize", std::to_string(bytes)},
        {"gameid", std::to_string(g.id)},
        {"gamename", g.name},
        {"icon", coverPath(g)},
        {"is_download", "1"},
        {"language", language},
        {"needsize", std::int64_t(bytes)},
        {"orgname", g.orgName},
        {"rating", std::to_string(g.rating)},
        {"size", megabytes(bytes)},
        {"updatedtime", updated},
        {"version", "1.0"},
    };
    if (g.platform->code == 138) j["playurl"] = g.slug + ".exe";
    return j;
}

json Catalogue::featured(const std::string& base) const {
    auto sorted = [this](auto better) {
        std::vector<const CatalogueGame*> v;
        for (const CatalogueGame& g : games_) v.push_back(&g);
        std::stable_sort(v.begin(), v.end(), better);
        return v;
    };
    auto list = [&](const std::vector<const CatalogueGame*>& v, std::size_t limit, int category = -1) {
        json out = json::array();
        for (const CatalogueGame* g : v) {
            if (out.size() >= limit) break;
            if (category < 0 || g->category == category) out.push_back(gameJson(*g, base));
        }
        return out;
    };
    const auto hot = sorted([](const auto* a, const auto* b) { return a->downloads > b->downloads; });
    const auto recommended = sorted([](const auto* a, const auto* b) { return a->recommend > b->recommend; });
    const auto fresh = sorted([](const auto* a, const auto* b) { return a->age < b->age; });
    const auto total = sorted([](const auto* a, const auto* b) {
        return a->downloads + 300 * a->recommend > b->downloads + 300 * b->recommend;
    });
    json ads = json::array();
    for (int n = 0; n < 2; ++n) {
        const CatalogueGame& g = games_[std::size_t(n * 31)];
        ads.push_back({{"action", "game"},
                       {"ad_id", std::to_string(n + 1)},
                       {"icon", coverPath(g)},
                       {"id", std::to_string(g.id)},
                       {"target", std::to_string(g.id)},
                       {"title", g.name}});
    }
    json special = json::array();
    for (int n = 0; n < 2; ++n)
        special.push_back({{"banner", base + "/pic/banner/" + std::to_string(n + 1) + ".jpg"},
                           {"commentcount", 12 * (n + 1)},
                           {"count", "10"},
                           {"desc", "演示专题"},
                           {"id", std::to_string(n + 1)},
                           {"name", n == 0 ? "周末合集" : "经典重温"}});
    return {
        {"ads_index_gamedetail", json::array()},    {"ads_index_left", ads},
        {"game_list_action", list(hot, 10, 0)},     {"game_list_fight", list(hot, 10, 2)},
        {"game_list_hot", list(hot, 10)},           {"game_list_new", list(fresh, 12)},
        {"game_list_racing", list(hot, 10, 3)},     {"game_list_recommend", list(recommended, 12)},
        {"game_list_shoot", list(hot, 10, 1)},      {"game_list_totalhot", list(total, 12)},
        {"game_top", gameJson(*hot.front(), base)}, {"special_list", special},
    };
}

json Catalogue::groups() const {
    json categoryGroup = json::array(), emulatorGroup = json::array(), languageGroup = json::array();
    for (std::size_t c = 0; c < categories().size(); ++c) {
        const auto n =
            std::count_if(games_.begin(), games_.end(), [&](const auto& g) { return g.category == int(c); });
        categoryGroup.push_back(
            {{"count", std::to_string(n)}, {"id", std::to_string(c + 1)}, {"name", categories()[c]}});
    }
    for (const Platform& p : platforms()) {
        const auto n =
            std::count_if(games_.begin(), games_.end(), [&](const auto& g) { return g.platform == &p; });
        emulatorGroup.push_back(
            {{"count", std::to_string(n)}, {"id", std::to_string(p.code)}, {"name", p.name}});
    }
    for (std::size_t l = 0; l < languages().size(); ++l) {
        const auto n = std::count_if(games_.begin(), games_.end(), [&](const auto& g) {
            return std::find(g.languages.begin(), g.languages.end(), int(l)) != g.languages.end();
        });
        languageGroup.push_back(
            {{"count", std::to_string(n)}, {"id", std::to_string(l + 1)}, {"name", languages()[l]}});
    }
    return {
        {"categorygroup", categoryGroup}, {"emulatorgroup", emulatorGroup}, {"languagegroup", languageGroup}};
}

std::pair<json, std::size_t> Catalogue::gameList(const Query& q, const std::string& base) const {
    const std::string keyword = lowerAscii(trimmed(q.keyword.value_or("")));
    std::vector<const CatalogueGame*> hits;
    for (const CatalogueGame& g : games_) {
        if (q.categoryId && *q.categoryId != std::to_string(g.category + 1)) continue;
        if (q.emulatorId && *q.emulatorId != std::to_string(g.platform->code)) continue;
        if (q.languageId && std::none_of(g.languages.begin(), g.languages.end(),
                                         [&](int l) { return *q.languageId == std::to_string(l + 1); }))
            continue;
        if (!keyword.empty() && lowerAscii(g.name).find(keyword) == std::string::npos &&
            lowerAscii(g.orgName).find(keyword) == std::string::npos)
            continue;
        hits.push_back(&g);
    }
    std::stable_sort(hits.begin(), hits.end(), [&](const CatalogueGame* a, const CatalogueGame* b) {
        if (q.orderBy == "new") return a->age < b->age;
        if (q.orderBy == "hot") return a->downloads > b->downloads;
        return a->recommend > b->recommend;
    });
    const std::size_t size = std::size_t(std::clamp(q.pageSize, 1, 100));
    const std::size_t first = std::size_t(std::max(q.page, 1) - 1) * size;
    json page = json::array();
    for (std::size_t i = first; i < hits.size() && i < first + size; ++i)
        page.push_back(gameJson(*hits[i], base));
    return {page, hits.size()};
}

std::vector<std::string> Catalogue::namesMatching(const std::string& keyword, std::size_t limit) const {
    const std::string k = lowerAscii(trimmed(keyword));
    std::vector<std::string> out;
    if (k.empty()) return out;
    for (const CatalogueGame& g : games_) {
        if (out.size() >= limit) break;
        if (lowerAscii(g.name).find(k) != std::string::npos) out.push_back(g.name);
    }
    return out;
}

json Catalogue::carousel(const std::string& base) const {
    json data = json::array();
    for (int n = 1; n <= kBannerCount; ++n) {
        const std::string img = base + "/pic/banner/" + std::to_string(n) + ".jpg";
        if (n < kBannerCount)
            data.push_back(
                {{"game_id", games_[std::size_t((n - 1) * 17)].id}, {"img_url", img}, {"turn_type", 1}});
        else
            data.push_back({{"img_url", img}, {"turn_type", 2}, {"turn_url", base + "/m/news.html"}});
    }
    return data;
}

json Catalogue::emulators(const std::string& base) const {
    json data = json::object();
    for (const Platform& p : platforms()) {
        if (p.code == 138) continue;  // PC games run by themselves
        data[p.name] = json::array({{
            {"configtype", 1},
            {"dependencies", json::array()},
            {"description", std::string("佐卡演示模拟器（") + p.name + "）"},
            {"downloadurl", base + "/files/m1/emu/" + std::to_string(p.code) + ".zip"},
            {"emulatorid", p.code * 10000 + 2},
            {"emulatortype", p.code},
            {"execute", json::array({kEmulatorExecutable})},
            {"executeparam", "@"},
            {"keyconfig", json::array({{{"source", "demo.ini"}, {"target", "demo.ini"}}})},
            {"name", "ZqDemo"},
            {"setconfig",
             json::array(
                 {{{"defaultsource", nullptr}, {"source", "options.ini"}, {"target", "options.ini"}}})},
            {"system", "64"},
            {"updatetime", "2024-09-01 10:00:00"},
            {"version", "1.0.0"},
        }});
    }
    return data;
}

json Catalogue::modules(const std::string& base) const {
    json data = json::array();
    for (const DemoComponent& c : kComponents) {
        const std::string letter = c.letter;
        const std::string width = c.bits == 64 ? "64" : "32";
        const bool real = hasInstaller(c.bits);
        data.push_back(
            {{"desc", real ? "演示用的运行库组件" + letter + "：一个 " + width +
                                 " 位 Windows 安装程序，经 Wine 运行，只在系统的已安装程序列表里登记自己。"
                           : "演示用的运行库组件" + letter + "，安装程序只是占位脚本。"},
             {"exe_name", componentExe(c.id)},
             {"id", c.id},
             {"name", "演示运行库 " + letter},
             {"params", json::array({"--quiet"})},
             {"reg_name", componentRegName(c)},
             {"url", base + "/files/m1/module/" + std::to_string(c.id) + ".zip"}});
    }
    return data;
}

json Catalogue::downloadUrl(const CatalogueGame& g, const std::string& base) const {
    json j = {{"source_data", {{"address", "来源：佐卡演示镜像"}, {"share_name", "来自演示用户的分享"}}}};
    if (g.volumes > 0) {
        std::string volumes;
        // Listed last volume first: the client must put them in order itself.
        for (int n = g.volumes; n >= 1; --n) {
            if (!volumes.empty()) volumes += ",";
            volumes += base + "/files/m1/vol/" + std::to_string(g.id) + ".zip" + volumeSuffix(n) + "|" +
                       std::to_string(n);
        }
        j["volume"] = std::to_string(g.volumes);
        j["volumeurl"] = volumes;
        j["filelist2"] = json::array();
        j["fileurl2"] = "";
        return j;
    }
    const std::string tail = "/game/" + std::to_string(g.id) + ".zip";
    const std::string m1 = base + "/files/m1" + tail, m2 = base + "/files/m2" + tail,
                      dead = base + "/files/dead" + tail;
    j["volume"] = "0";
    j["filelist"] = json::array({dead, m2, m1});
    j["fileurl"] = m1;
    j["filelist2"] = json::array({m2});
    j["fileurl2"] = m1;
    j["filemd5"] = md5Hex(file("/files" + tail)->bytes);
    return j;
}

json Catalogue::updateInfo(const std::string& version, const std::string& base) const {
    return {
        {"description", "<p>佐卡演示版本 " + version + "</p><ul><li>本地演示服务提供的更新说明。</li></ul>"},
        {"downloadurl", base + "/files/m1/update/zoqari-" + version + ".zip"},
        {"pubdate", "2024-09-10"},
        {"version", version}};
}

std::shared_ptr<const Blob> Catalogue::file(const std::string& path) const {
    std::promise<std::shared_ptr<const Blob>> made;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto built = files_.find(path);
    if (built != files_.end()) return built->second;
    const auto pending = building_.find(path);
    if (pending != building_.end()) {
        // Another request builds it: wait for that one rather than draw it twice.
        const std::shared_future<std::shared_ptr<const Blob>> wait = pending->second;
        lock.unlock();
        return wait.get();
    }
    building_.emplace(path, made.get_future().share());
    lock.unlock();
    // Drawing a picture or packing a package takes a while on a loaded machine: every other file and
    // every reply (a game's record names its package's size) goes on meanwhile.
    std::shared_ptr<const Blob> blob;
    try {
        if (options_.beforeBuild) options_.beforeBuild(path);
        blob = build(path);
    } catch (...) {
        blob = nullptr;
    }
    lock.lock();
    if (blob) files_.emplace(path, blob);
    building_.erase(path);
    lock.unlock();
    made.set_value(blob);
    return blob;
}

std::string Catalogue::gamePackage(const CatalogueGame& g) const {
    const std::string header = "ZQ DEMO GAME FILE\nname: " + g.name + "\nplatform: " + g.platform->name +
                               "\nid: " + std::to_string(g.id) + "\n";
    const std::size_t size = 8192 + std::size_t(g.id % 24) * 1024;
    const std::string rom = header + noise(std::uint32_t(g.id), size);
    std::vector<ZipEntry> entries;
    if (isArcade(g)) {
        // An arcade package is the game file itself: a set of chip dumps.
        entries.push_back({"prog.bin", rom});
        entries.push_back({"gfx.bin", noise(std::uint32_t(g.id) * 7u, 4096)});
        return makeZip(entries);
    }
    const std::string stem = g.slug + "." + g.platform->extension;
    entries.push_back({stem, rom});
    if (g.platform->code == 119)
        entries.push_back({g.slug + ".cue",
                           "FILE \"" + stem + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"});
    entries.push_back({"readme.txt", "Made-up game \"" + g.name + "\" of the Zoqari stand-in service.\n"});
    return makeZip(entries);
}

std::string Catalogue::emulatorPackage(const Platform& p) const {
    std::string program = placeholderScript(std::string("zq demo emulator (") + p.name + ")");
    if (!options_.emulatorProgram.isEmpty()) {
        QFile f(options_.emulatorProgram);
        if (f.open(QIODevice::ReadOnly)) program = f.readAll().toStdString();
    }
    const std::string pad = "[Input]\nmode=gamepad\n", keys = "[Input]\nmode=keyboard\n";
    const std::string options = "[Options]\nplatform=" + std::string(p.name) + "\n";
    return makeZip({{kEmulatorExecutable, program, true},
                    {"GamePadCfg/demo.ini", pad},
                    {"GamePadCfg/options.ini", options},
                    {"KeyBoardCfg/demo.ini", keys},
                    {"KeyBoardCfg/options.ini", options},
                    {"readme.txt", "Demo emulator package of the Zoqari stand-in service.\n"}});
}

std::string Catalogue::componentExe(int id) const {
    const DemoComponent* c = demoComponent(id);
    if (!c) return {};
    // The installer goes by the name a Windows program has, as the catalogue's own installers do.
    return std::string("zq-demo-runtime-") + lowerAscii(c->letter) + "-setup" +
           (hasInstaller(c->bits) ? ".exe" : "");
}

std::string Catalogue::componentPackage(int id) const {
    const DemoComponent* c = demoComponent(id);
    const std::string& installer = c->bits == 64 ? installer64_ : installer32_;
    const std::string program = installer.empty() ? placeholderScript("zq demo runtime installer")
                                                  : madeOutFor(installer, componentRegName(*c));
    return makeZip({{componentExe(id), program, true}});
}

namespace {

// The part of path between prefix and suffix; empty when path does not have both.
std::string segment(const std::string& path, const std::string& prefix, const std::string& suffix) {
    if (!startsWith(path, prefix) || !endsWith(path, suffix) || path.size() < prefix.size() + suffix.size())
        return {};
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

}  // namespace

std::shared_ptr<const Blob> Catalogue::build(const std::string& path) const {
    if (auto picture = buildPicture(path)) return picture;
    return buildPackage(path);
}

std::shared_ptr<const Blob> Catalogue::buildPicture(const std::string& path) const {
    auto blob = std::make_shared<Blob>();
    std::string s;
    if (!(s = segment(path, "/pic/cover/", ".png")).empty()) {
        const CatalogueGame* g = find(number(s));
        if (!g) return nullptr;
        blob->bytes = drawPicture(256, 256, std::uint32_t(g->id), QString::fromStdString(g->name),
                                  QString::fromLatin1(g->platform->name), "PNG");
        blob->contentType = "image/png";
        return blob;
    }
    if (!(s = segment(path, "/pic/shot/", ".jpg")).empty()) {
        const auto dash = s.find('-');
        const CatalogueGame* g = dash == std::string::npos ? nullptr : find(number(s.substr(0, dash)));
        const long long n = dash == std::string::npos ? -1 : number(s.substr(dash + 1));
        if (!g || n < 1 || n > g->screenshots) return nullptr;
        const int w = g->portraitShots ? 360 : 640, h = g->portraitShots ? 640 : 360;
        blob->bytes = drawPicture(w, h, std::uint32_t(g->id + n * 101), QString::fromStdString(g->name),
                                  QStringLiteral("截图 %1").arg(n), "JPEG");
        blob->contentType = "image/jpeg";
        return blob;
    }
    if (!(s = segment(path, "/pic/banner/", ".jpg")).empty()) {
        const long long n = number(s);
        if (n < 1 || n > kBannerCount) return nullptr;
        const QString title = n < kBannerCount
                                  ? QString::fromStdString(games_[std::size_t((n - 1) * 17)].name)
                                  : QStringLiteral("佐卡演示商店");
        blob->bytes =
            drawPicture(1120, 400, std::uint32_t(n * 977), title, QStringLiteral("本地演示服务"), "JPEG");
        blob->contentType = "image/jpeg";
        return blob;
    }
    if (path == "/images/zqsbnew.jpg") {
        blob->bytes =
            drawPicture(300, 300, 4242u, QStringLiteral("手柄商城"), QStringLiteral("演示图片"), "JPEG");
        blob->contentType = "image/jpeg";
        return blob;
    }
    return nullptr;
}

std::shared_ptr<const Blob> Catalogue::buildPackage(const std::string& path) const {
    auto blob = std::make_shared<Blob>();
    std::string s;
    blob->contentType = "application/zip";
    if (!(s = segment(path, "/files/game/", ".zip")).empty()) {
        const CatalogueGame* g = find(number(s));
        if (!g) return nullptr;
        blob->bytes = gamePackage(*g);
        return blob;
    }
    if (startsWith(path, "/files/vol/") && path.size() > 4 && path[path.size() - 4] == '.') {
        const std::string name = path.substr(11);  // <id>.zip.<NNN>
        const auto dot = name.find(".zip.");
        const CatalogueGame* g = dot == std::string::npos ? nullptr : find(number(name.substr(0, dot)));
        const long long n = dot == std::string::npos ? -1 : number(name.substr(dot + 5));
        if (!g || g->volumes == 0 || n < 1 || n > g->volumes || name.substr(dot + 4) != volumeSuffix(int(n)))
            return nullptr;
        // Volumes are the package cut into equal pieces, the way split archives are made.
        const std::string whole = gamePackage(*g);
        const std::size_t piece = (whole.size() + std::size_t(g->volumes) - 1) / std::size_t(g->volumes);
        blob->bytes = whole.substr(std::size_t(n - 1) * piece, piece);
        blob->contentType = "application/octet-stream";
        return blob;
    }
    if (!(s = segment(path, "/files/emu/", ".zip")).empty()) {
        const Platform* p = platform(int(number(s)));
        if (!p || p->code == 138) return nullptr;
        blob->bytes = emulatorPackage(*p);
        return blob;
    }
    if (!(s = segment(path, "/files/module/", ".zip")).empty()) {
        const long long id = number(s);
        if (!demoComponent(id)) return nullptr;
        blob->bytes = componentPackage(int(id));
        return blob;
    }
    if (!(s = segment(path, "/files/update/zoqari-", ".zip")).empty()) {
        if (s.find_first_not_of("0123456789.") != std::string::npos) return nullptr;
        blob->bytes =
            makeZip({{"zoqari-" + s + "-setup", placeholderScript("zq demo update installer"), true}});
        return blob;
    }
    return nullptr;
}

}  // namespace standin
