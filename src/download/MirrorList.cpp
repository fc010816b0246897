#include "download/MirrorList.h"

#include <QHash>
#include <unordered_set>

void removeDuplicateUrls(std::vector<tagDownloadTaskItemUrl>& urls) {
    std::unordered_set<QString> seen;
    std::vector<tagDownloadTaskItemUrl> kept;
    kept.reserve(urls.size());
    for (tagDownloadTaskItemUrl& u : urls)
        if (seen.insert(u.url).second) kept.push_back(std::move(u));
    urls = std::move(kept);
}
