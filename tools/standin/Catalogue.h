#pragma once
// The made-up store behind the stand-in service: games, emulators, components and the pictures and
// packages they point to, all derived from fixed seeds so that two runs serve the same bytes.
// Thread: any; the game table is fixed after construction, generated files are built once each, outside
// the lock that guards the table of built files, so a reply never waits for another file's build.

#include <QString>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Platform {
    int code = 0;
    const char* name = "";       // the platform's folder name, also the emulator map's key
    const char* extension = "";  // the game file's extension inside a package (lower case)
    bool arcade = false;         // the package itself is the game file, named after the catalogue file name
};

struct CatalogueGame {
    std::int64_t id = 0;
    std::string name;     // gamename
    std::string orgName;  // orgname
    std::string slug;     // ASCII stem of the file names inside the package
    const Platform* platform = nullptr;
    int category = 0;            // index into Catalogue::categories()
    std::vector<int> languages;  // indexes into Catalogue::languages()
    int recommend = 0;           // order of "recommend": higher first
    int downloads = 0;           // order of "hot": higher first
    int age = 0;                 // days since the last update; order of "new": lower first
    int rating = 0;              // whole stars, 1..5
    int screenshots = 0;
    bool portraitShots = false;
    int volumes = 0;  // 0: one package file; else the package is cut into this many pieces
    bool latin = false;
};

struct Blob {
    std::string bytes;
    std::string contentType;
};

class Catalogue {
public:
    struct Options {
        // A program to package as the emulators' executable instead of the placeholder script.
        QString emulatorProgram;
        // Called (on the thread that builds it) before a generated file is built: tests hold a
        // build here to see that nothing else waits for it.
        std::function<void(const std::string& path)> beforeBuild;
        // The demo's component installer (tools/demo-installer), a Windows program built for 32-bit
        // and for 64-bit Windows. Component A's package holds the 32-bit one, B's the 64-bit one,
        // each made out for its component (its reg_name written into the program's name slot), so
        // that run through Wine it leaves the component installed. Empty, unreadable or not that
        // program: the component's package holds a placeholder script that installs nothing.
        QString installer32;
        QString installer64;
    };

    static constexpr const char* kEmulatorExecutable = "zq-demo-emulator";
    // The demo installer keeps the component's name, UTF-8 and NUL-ended, in the slot of this many
    // bytes right behind this text (tools/demo-installer/zqdemosetup.c says the same).
    static constexpr const char* kInstallerNameMarker = "ZQ-DEMO-COMPONENT-NAME:";
    static constexpr std::size_t kInstallerNameSlot = 256;

    Catalogue();
    explicit Catalogue(Options options);

    static const std::vector<Platform>& platforms();
    static const Platform* platform(int code);
    static const std::vector<std::string>& categories();
    static const std::vector<std::string>& languages();

    // Whether the components of that width (32 or 64) come with the demo installer rather than the
    // placeholder script.
    bool hasInstaller(int bits) const;
    // The demo installer's bytes with `name` in its name slot; empty when `program` is not the demo
    // installer (no name slot, or more than one) or the name does not fit.
    static std::string madeOutFor(const std::string& program, const std::string& name);

    const std::vector<CatalogueGame>& games() const { return games_; }
    const CatalogueGame* find(std::int64_t id) const;

    // Reply members. `base` is the scheme and authority under which the caller reached the service;
    // absolute addresses in the replies are built on it.
    nlohmann::json gameJson(const CatalogueGame& game, const std::string& base) const;
    nlohmann::json featured(const std::string& base) const;
    nlohmann::json groups() const;  // categorygroup, emulatorgroup, languagegroup
    struct Query {
        int page = 1;
        int pageSize = 40;
        std::optional<std::string> categoryId, emulatorId, languageId, keyword;
        std::string orderBy;
    };
    // The matching games of one page and the number of all matching games.
    std::pair<nlohmann::json, std::size_t> gameList(const Query& query, const std::string& base) const;
    std::vector<std::string> namesMatching(const std::string& keyword, std::size_t limit) const;
    nlohmann::json carousel(const std::string& base) const;
    nlohmann::json emulators(const std::string& base) const;
    nlohmann::json modules(const std::string& base) const;
    nlohmann::json downloadUrl(const CatalogueGame& game, const std::string& base) const;
    nlohmann::json updateInfo(const std::string& version, const std::string& base) const;

    // The generated file behind a path of the service ("/pic/...", "/images/...", "/files/m1/..."),
    // or null when there is none.
    std::shared_ptr<const Blob> file(const std::string& path) const;

    // The stored file name of a game's package (what the client saves it as for arcade platforms).
    static std::string packageFileName(const CatalogueGame& game);
    static std::string coverPath(const CatalogueGame& game);

private:
    std::shared_ptr<const Blob> build(const std::string& path) const;
    // The two kinds build makes: a generated picture; a game, emulator, component or update package.
    std::shared_ptr<const Blob> buildPicture(const std::string& path) const;
    std::shared_ptr<const Blob> buildPackage(const std::string& path) const;
    std::string gamePackage(const CatalogueGame& game) const;
    std::string emulatorPackage(const Platform& platform) const;
    // A component's installer: its file name, and its package holding it.
    std::string componentExe(int id) const;
    std::string componentPackage(int id) const;

    Options options_;
    std::string installer32_, installer64_;  // the demo installer's bytes; empty: not served
    std::vector<CatalogueGame> games_;
    mutable std::mutex mutex_;  // guards the two tables below, never held while a file is built
    mutable std::map<std::string, std::shared_ptr<const Blob>> files_;
    // Files being built, for the requests that ask for one meanwhile.
    mutable std::map<std::string, std::shared_future<std::shared_ptr<const Blob>>> building_;
};

}  // namespace standin
