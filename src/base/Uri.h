#pragma once
// One parsed address, fixed when made. Any thread may make and read one; it owns only its fields.
// Components are kept as written: percent escapes and '+' are never decoded.

#include <cstdint>
#include <map>
#include <string>

class Uri {
public:
    // Throws std::invalid_argument with a message naming the whole text when it is malformed; an empty
    // port throws std::invalid_argument and one above 4294967295 std::out_of_range.
    explicit Uri(const std::string& uri);

    std::string scheme;   // before the first ':', letter case kept
    std::string content;  // after that ':' up to the first '?' or '#'
    std::string username;
    std::string password;
    std::string host;   // a bracketed host keeps its brackets
    uint32_t port = 0;  // 0 when the address gives none; no limit at 65535
    std::string path;   // without the '/' that starts it
    bool pathIsRooted = false;
    std::string query;
    std::string fragment;
    std::map<std::string, std::string> queryMap;

    // An address as a log line may show it: without its query and fragment (a signed address
    // carries its signature there) and without user and password in its authority. Never throws;
    // any text is cut the same way, well-formed or not.
    static std::string forLog(const std::string& address);
    // Splits an address for the HTTP client: origin "scheme://host:port" (443 for https, else 80
    // when the address names no port) and "/" + path, without query and fragment. False for an
    // address that is not a well-formed hierarchical http or https address.
    static bool splitUrl(const std::string& url, std::string& origin, std::string& path);

private:
    void parseContent(const std::string& uri);
    void parseQueryMap();
};
