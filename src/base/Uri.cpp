#include "base/Uri.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/Log.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& uri) {
    throw std::invalid_argument(std::string(what) + " Supplied URI was: \"" + uri + "\".");
}

bool isSchemeChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// std::stoul is 64 bits wide here; ports keep the 32-bit range explicitly.
uint32_t toPort(const std::string& digits) {
    const unsigned long value = std::stoul(digits);  // empty text: std::invalid_argument
    if (value > std::numeric_limits<uint32_t>::max()) throw std::out_of_range("stoul");
    return uint32_t(value);
}

}  // namespace

std::string Uri::forLog(const std::string& address) {
    std::string shown = address;
    const size_t marker = shown.find("://");
    if (marker != std::string::npos) {
        const size_t start = marker + 3;
        // The authority ends at its first '/'; without one, at the query or fragment.
        size_t end = shown.find('/', start);
        if (end == std::string::npos) end = shown.find_first_of("?#", start);
        if (end == std::string::npos) end = shown.size();
        const size_t at = end > start ? shown.rfind('@', end - 1) : std::string::npos;
        if (at != std::string::npos && at >= start) shown.erase(start, at + 1 - start);
    }
    const size_t query = shown.find_first_of("?#");
    if (query != std::string::npos) shown.erase(query);
    return shown;
}

Uri::Uri(const std::string& uri) {
    if (uri.empty()) throw std::invalid_argument("URIs cannot be of zero length.");

    size_t colon = 0;
    for (; colon < uri.size() && uri[colon] != ':'; ++colon) {
        if (!isSchemeChar(uri[colon])) fail("Invalid character found in the scheme component.", uri);
    }
    if (colon == uri.size()) fail("End of URI found while parsing the scheme.", uri);
    if (colon == 0) fail("Scheme component cannot be zero-length.", uri);
    scheme = uri.substr(0, colon);

    const size_t contentEnd = std::min(uri.find_first_of("?#", colon + 1), uri.size());
    content = uri.substr(colon + 1, contentEnd - colon - 1);
    parseContent(uri);

    size_t hash = std::string::npos;
    if (contentEnd < uri.size() && uri[contentEnd] == '?') {
        hash = uri.find('#', contentEnd + 1);
        query =
            uri.substr(contentEnd + 1, hash == std::string::npos ? std::string::npos : hash - contentEnd - 1);
    } else if (contentEnd < uri.size()) {
        hash = contentEnd;
    }
    if (hash != std::string::npos) fragment = uri.substr(hash + 1);

    parseQueryMap();
}

void Uri::parseContent(const std::string& uri) {
    if (content.empty()) return;
    if (content.compare(0, 2, "//") != 0) {
        pathIsRooted = content[0] == '/';
        path = pathIsRooted ? content.substr(1) : content;
        return;
    }

    size_t hostStart = 2;
    if (content.find('@') != std::string::npos) {
        const size_t colon = content.find_first_of(":@", 2);
        if (content[colon] == '@') fail("Username must be followed by a password.", uri);
        const size_t at = content.find('@', colon + 1);
        username = content.substr(2, colon - 2);
        password = content.substr(colon + 1, at - colon - 1);
        hostStart = at + 1;
    }

    size_t pos = hostStart;
    while (pos < content.size() && content[pos] != '/' && content[pos] != ':') {
        if (content[pos] == '[') {
            const size_t close = content.find(']', pos);
            if (close == std::string::npos) {
                fail("End of content component encountered while parsing the host component.", uri);
            }
            pos = close + 1;
            break;
        }
        ++pos;
    }
    host = content.substr(hostStart, pos - hostStart);

    if (pos < content.size() && content[pos] == ':') {
        const size_t portStart = pos + 1;
        pos = std::min(content.find('/', portStart), content.size());
        for (size_t i = portStart; i < pos; ++i) {
            if (content[i] < '0' || content[i] > '9') fail("Invalid character while parsing the port.", uri);
        }
        port = toPort(content.substr(portStart, pos - portStart));
    }

    if (pos == content.size()) return;
    if (content[pos] == '/') {
        pathIsRooted = true;
        path = content.substr(pos + 1);
    } else {
        // Only a bracketed host can be followed by anything else.
        path = content;
    }
}

void Uri::parseQueryMap() {
    if (query.empty()) return;
    size_t from = 0;
    for (;;) {
        const size_t amp = query.find('&', from);
        const std::string piece =
            query.substr(from, amp == std::string::npos ? std::string::npos : amp - from);
        const size_t eq = piece.find('=');
        const std::string key = piece.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
        if (!queryMap.emplace(key, value).second) throw std::invalid_argument("Bad key in the query string!");
        if (amp == std::string::npos) break;
        from = amp + 1;
    }
}

bool Uri::splitUrl(const std::string& url, std::string& origin, std::string& path) {
    try {
        const Uri uri(url);
        if ((uri.scheme != "http" && uri.scheme != "https") || uri.host.empty() || uri.port > 65535)
            return false;
        const uint32_t port = uri.port != 0 ? uri.port : (uri.scheme == "https" ? 443 : 80);
        origin = uri.scheme + "://" + uri.host + ":" + std::to_string(port);
        path = "/" + uri.path;
        return true;
    } catch (const std::exception&) {
        // The parser's message repeats the whole address.
        LOG_DEBUG("unusable address {}", Uri::forLog(url));
        return false;
    }
}
