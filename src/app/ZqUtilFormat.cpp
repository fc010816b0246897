// Small helpers of the pages: sizes and durations as text, a picture cropped to a frame and a store
// picture's address (ZqUtil::formatSize, formatDuration, cropPixmap, imageUrl).

#include <cmath>
#include <cstdio>

#include "app/ZqUtil.h"
#include "base/Log.h"
#include "webapi/ZQHttp.h"

std::string ZqUtil::formatSize(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
    double x = double(bytes);
    int i = 0;
    while (x >= 1024 && i < 8) {
        x *= 0.0009765625;
        ++i;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f %s", x, units[i]);
    return buf;
}

std::string ZqUtil::formatDuration(std::uint64_t start, std::uint64_t end) {
    // Clock steps can put the end before the start; unsigned wrap-around would show billions of hours.
    const std::uint64_t d = end > start ? end - start : 0;
    return fmt::format("{:02}:{:02}:{:02}", d / 3600, d % 3600 / 60, d % 60);
}

std::string ZqUtil::imageUrl(const std::string& address) {
    // Only a path is the image host's: a full address (or anything else the service sends) must not
    // be glued onto the host and turn into a different address.
    if (!address.empty() && address.front() == '/') return IMAGE_HOST + address;
    return address;
}

QPixmap ZqUtil::cropPixmap(const QSize& target, const QPixmap& picture) {
    if (target.width() <= 0 || target.height() <= 0 || picture.isNull()) return picture;
    const float pw = float(picture.width());
    const float ph = float(picture.height());
    const float r = float(target.height()) / float(target.width());
    const float p = ph / pw;
    if (std::fabs(r - p) < 0.01f) return picture;

    float cropW, cropH;
    if (r * pw > ph) {
        cropH = ph;
        cropW = ph / r;
    } else {
        cropW = pw;
        cropH = r * pw;
    }
    const int left = int(pw - cropW) / 2;
    return picture.copy(left, 0, int(cropW), int(cropH));
}
