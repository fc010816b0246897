#include "webapi/SecretMask.h"

#include <fmt/format.h>

#include <QString>
#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <mutex>
#include <vector>

#include "base/AppConfig.h"
#include "base/Uri.h"

namespace {

// How many secret values are kept; the oldest goes first. A run holds a handful (one ticket, one
// uid, one password), a test some more.
constexpr std::size_t kMaxRemembered = 64;
// Deeper levels are written at this indentation, so a deep value is not written quadratically.
constexpr std::size_t kMaxIndentLevels = 32;
// Escapes inside escapes ("%5Cu0074") are undone this many times over.
constexpr int kDecodePasses = 3;
const char kCut[] = "\n... (cut)";
constexpr auto kLenient = nlohmann::json::error_handler_t::replace;

// Words a secret's name holds as a part of its own ("userTicket", "access_token").
constexpr std::array<std::string_view, 5> kSecretParts = {"password", "passwd", "ticket", "token", "secret"};
// Words that name a secret only as a whole word ("guide" is not "uid", "design" is not "sign").
constexpr std::array<std::string_view, 5> kSecretWords = {"uid", "pwd", "username", "sign", "signature"};

std::mutex& rememberedMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::deque<std::string>& remembered() {
    static auto* values = new std::deque<std::string>();
    return *values;
}

char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int hexAt(std::string_view text, std::size_t i, std::size_t digits) {
    if (i + digits > text.size()) return -1;
    int value = 0;
    for (std::size_t k = i; k < i + digits; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0) return -1;
        value = value * 16 + h;
    }
    return value;
}

void appendUtf8(std::string& out, int unit) {
    if (unit < 0x80) {
        out += char(unit);
    } else if (unit < 0x800) {
        out += char(0xC0 | (unit >> 6));
        out += char(0x80 | (unit & 0x3F));
    } else {
        out += char(0xE0 | (unit >> 12));
        out += char(0x80 | ((unit >> 6) & 0x3F));
        out += char(0x80 | (unit & 0x3F));
    }
}

// One pass over the escapes a reader might undo: percent-encoding, JSON's backslash escapes and
// "\xNN". A strict pass gives the JSON escapes their meaning ("\t" is a tab); a lenient one takes
// the character after any other backslash as it is ("\t" is "t"), as readers that drop a backslash
// they do not know do.
std::string decodeOnce(std::string_view in, bool lenient, bool* changed) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size();) {
        const char c = in[i];
        if (c == '%') {
            const int byte = hexAt(in, i + 1, 2);
            if (byte >= 0) {
                out += char(byte);
                i += 3;
                *changed = true;
                continue;
            }
        } else if (c == '\\' && i + 1 < in.size()) {
            const char e = in[i + 1];
            *changed = true;
            if (e == 'u') {
                const int unit = hexAt(in, i + 2, 4);
                if (unit >= 0) {
                    appendUtf8(out, unit);
                    i += 6;
                    continue;
                }
            } else if (e == 'x') {
                const int byte = hexAt(in, i + 2, 2);
                if (byte >= 0) {
                    out += char(byte);
                    i += 4;
                    continue;
                }
            }
            if (!lenient && (e == 'n' || e == 't' || e == 'r' || e == 'b' || e == 'f')) {
                out += ' ';
            } else {
                out += e;
            }
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// The spellings of a text a reader might take it for: as it is, and with its escapes undone
// strictly and leniently (each several times over).
std::vector<std::string> spellings(std::string_view text) {
    std::vector<std::string> out;
    out.emplace_back(text);
    if (text.find_first_of("%\\") == std::string_view::npos) return out;
    for (const bool lenient : {false, true}) {
        std::string current(text);
        for (int pass = 0; pass < kDecodePasses; ++pass) {
            bool changed = false;
            std::string next = decodeOnce(current, lenient, &changed);
            if (!changed) break;
            current = std::move(next);
            out.push_back(current);
        }
    }
    return out;
}

bool isSecretWord(std::string_view lowerWord) {
    for (const std::string_view word : kSecretWords)
        if (lowerWord == word) return true;
    for (const std::string_view part : kSecretParts)
        if (lowerWord.find(part) != std::string_view::npos) return true;
    return false;
}

// Whether a run of letters and digits holds a secret's word: the whole run in lower case, then each
// of its words split where camel case, capitals or digits change ("userTicket", "UIDValue").
bool runNamesSecret(std::string_view run) {
    std::string lowered(run.size(), ' ');
    std::transform(run.begin(), run.end(), lowered.begin(), lower);
    if (isSecretWord(lowered)) return true;
    // A whole word at either end, whatever the case in between ("userUId", "UIDx" is not one).
    const std::string_view all(lowered);
    for (const std::string_view word : kSecretWords)
        if (all.size() > word.size() &&
            (all.substr(0, word.size()) == word || all.substr(all.size() - word.size()) == word))
            return true;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= run.size(); ++i) {
        bool split = i == run.size();
        if (!split) {
            const char a = run[i - 1], b = run[i];
            split = (isLower(a) && isUpper(b)) || (isDigit(a) != isDigit(b)) ||
                    (isUpper(a) && isUpper(b) && i + 1 < run.size() && isLower(run[i + 1]));
        }
        if (!split) continue;
        if (i - start != run.size() && isSecretWord(std::string_view(lowered).substr(start, i - start)))
            return true;
        start = i;
    }
    return false;
}

// Whether a text (one spelling of it) holds a secret's name anywhere, as a word or a part of one.
bool namesSecret(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!isAlpha(text[i]) && !isDigit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && (isAlpha(text[end]) || isDigit(text[end]))) ++end;
        if (runNamesSecret(text.substr(i, end - i))) return true;
        i = end;
    }
    return false;
}

// Whether `text` holds `value`, ASCII letters compared in any case.
bool holds(std::string_view text, std::string_view value) {
    if (value.empty() || value.size() > text.size()) return false;
    const auto same = [](char a, char b) { return lower(a) == lower(b); };
    return std::search(text.begin(), text.end(), value.begin(), value.end(), same) != text.end();
}

// The secret values in use: those remembered and the settings' ticket and uid.
std::vector<std::string> knownValues() {
    std::vector<std::string> values;
    {
        std::lock_guard<std::mutex> lock(rememberedMutex());
        values.assign(remembered().begin(), remembered().end());
    }
    if (AppConfig* config = AppConfig::instance) {
        const AppConfig::Values settings = config->get();
        for (const QString& value : {settings.Ticket, settings.Uid}) {
            const std::string text = value.toStdString();
            if (text.size() >= SecretMask::kMinSecretLength) values.push_back(text);
        }
    }
    return values;
}

bool reveals(std::string_view text, const std::vector<std::string>& known) {
    for (const std::string& spelling : spellings(text)) {
        if (namesSecret(spelling)) return true;
        for (const std::string& value : known)
            if (holds(spelling, value)) return true;
    }
    return false;
}

bool holdsKnown(std::string_view text, const std::vector<std::string>& known) {
    for (const std::string& spelling : spellings(text))
        for (const std::string& value : known)
            if (holds(spelling, value)) return true;
    return false;
}

// Index just past the JSON value that starts at `i` (a string, an object or array with everything
// in it, or a bare word), the text's end when it is unclosed. No recursion: a depth count.
std::size_t valueEnd(std::string_view text, std::size_t i) {
    const char first = text[i];
    if (first == '"') return SecretMask::stringEnd(text, i);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        for (std::size_t j = i; j < text.size();) {
            const char c = text[j];
            if (c == '"') {
                j = SecretMask::stringEnd(text, j);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return j + 1;
            ++j;
        }
        return text.size();
    }
    std::size_t j = i;
    while (j < text.size() && std::string_view(",}]: \t\r\n").find(text[j]) == std::string_view::npos) ++j;
    return j;
}

std::size_t skipSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos) ++i;
    return i;
}

// A JSON string token (quotes included) as the text it stands for; empty when it is not one.
std::string decodedString(std::string_view token) {
    const nlohmann::json value = nlohmann::json::parse(token.begin(), token.end(), nullptr, false);
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string quotedMask() {
    return "\"" + std::string(SecretMask::kMask) + "\"";
}

// A valid JSON text with its secrets masked and everything else exactly as it came.
std::string maskValidJson(std::string_view text, const std::vector<std::string>& known) {
    std::string out;
    out.reserve(std::min(text.size(), SecretMask::kMaxLogText) + 16);
    std::size_t i = 0;
    while (i < text.size() && out.size() < SecretMask::kMaxLogText) {
        const char c = text[i];
        if (std::string_view("{}[],: \t\r\n").find(c) != std::string_view::npos) {
            out += c;
            ++i;
            continue;
        }
        const std::size_t end = c == '"' ? SecretMask::stringEnd(text, i) : valueEnd(text, i);
        const std::string_view token = text.substr(i, std::max(end, i + 1) - i);
        i = std::max(end, i + 1);
        if (c != '"') {
            // A number or a literal: shown unless it is a secret value.
            if (holdsKnown(token, known))
                out += SecretMask::kMask;
            else
                out += token;
            continue;
        }
        const std::string decoded = decodedString(token);
        const std::size_t colon = skipSpace(text, i);
        const bool isKey = colon < text.size() && text[colon] == ':';
        if (isKey && SecretMask::isSecretName(decoded)) {
            out += token;
            const std::size_t value = skipSpace(text, colon + 1);
            out += text.substr(i, value - i);
            out += quotedMask();
            i = value < text.size() ? valueEnd(text, value) : value;
            continue;
        }
        const bool hidden = isKey ? holdsKnown(decoded, known) : reveals(decoded, known);
        if (hidden) {
            out += quotedMask();
        } else if (out.size() + token.size() > SecretMask::kMaxLogText) {
            out += token.substr(0, SecretMask::kMaxLogText - out.size());
        } else {
            out += token;
        }
    }
    if (i < text.size()) out += kCut;
    return out;
}

// What the log says of a text it does not show.
std::string notShown(std::size_t size) {
    return fmt::format("({} bytes, not valid JSON, not shown: it names or holds a secret)", size);
}

}  // namespace

bool SecretMask::isSecretName(std::string_view name) {
    for (const std::string& spelling : spellings(name))
        if (namesSecret(spelling)) return true;
    return false;
}

void SecretMask::remember(std::string_view value) {
    if (value.size() < kMinSecretLength) return;
    std::lock_guard<std::mutex> lock(rememberedMutex());
    std::deque<std::string>& values = remembered();
    if (std::find(values.begin(), values.end(), value) != values.end()) return;
    values.emplace_back(value);
    if (values.size() > kMaxRemembered) values.pop_front();
}

void SecretMask::rememberFrom(const nlohmann::json& value) {
    struct Item {
        const nlohmann::json* node;
        bool secret;
    };
    std::vector<Item> pending{{&value, false}};
    while (!pending.empty()) {
        const Item item = pending.back();
        pending.pop_back();
        const nlohmann::json& node = *item.node;
        if (node.is_object()) {
            for (auto it = node.begin(); it != node.end(); ++it)
                pending.push_back({&it.value(), item.secret || isSecretName(it.key())});
        } else if (node.is_array()) {
            if (item.secret)
                for (const nlohmann::json& member : node) pending.push_back({&member, true});
            else
                for (const nlohmann::json& member : node)
                    if (member.is_structured()) pending.push_back({&member, false});
        } else if (item.secret) {
            if (node.is_string())
                remember(node.get_ref<const std::string&>());
            else if (node.is_number())
                remember(node.dump());
        }
    }
}

void SecretMask::forgetAll() {
    std::lock_guard<std::mutex> lock(rememberedMutex());
    remembered().clear();
}

bool SecretMask::revealsSecret(std::string_view text) {
    return reveals(text, knownValues());
}

std::string SecretMask::text(std::string_view text) {
    const std::vector<std::string> known = knownValues();
    // Only in a valid text do the quotes say where every string begins and ends.
    if (nlohmann::json::accept(text)) return maskValidJson(text, known);
    if (reveals(text, known)) return notShown(text.size());
    if (text.size() <= kMaxLogText) return std::string(text);
    return std::string(text.substr(0, kMaxLogText)) + kCut;
}

std::string SecretMask::value(std::string_view value) {
    if (revealsSecret(value)) return std::string(kMask);
    if (value.size() <= kMaxLogText) return std::string(value);
    return std::string(value.substr(0, kMaxLogText)) + kCut;
}

std::string SecretMask::json(const nlohmann::json& value, int indent) {
    const std::vector<std::string> known = knownValues();
    std::string out;
    const auto newline = [&out, indent](std::size_t level) {
        out += '\n';
        out.append(std::min(level, kMaxIndentLevels) * std::size_t(std::max(indent, 0)), ' ');
    };
    struct Frame {
        const nlohmann::json* node;
        nlohmann::json::const_iterator next;
    };
    std::vector<Frame> open;
    // Writes a scalar or an empty container whole; starts a container that has members.
    const auto begin = [&out, &open, &known](const nlohmann::json& v) {
        if (v.is_string()) {
            out += reveals(v.get_ref<const std::string&>(), known) ? quotedMask()
                                                                   : v.dump(-1, ' ', false, kLenient);
        } else if (!v.is_structured()) {
            const std::string scalar = v.dump(-1, ' ', false, kLenient);
            out += holdsKnown(scalar, known) ? std::string(kMask) : scalar;
        } else if (v.empty()) {
            out += v.is_object() ? "{}" : "[]";
        } else {
            out += v.is_object() ? '{' : '[';
            open.push_back({&v, v.cbegin()});
        }
    };
    begin(value);
    while (!open.empty() && out.size() < kMaxLogText) {
        Frame& frame = open.back();
        const nlohmann::json& node = *frame.node;
        if (frame.next == node.cend()) {
            open.pop_back();
            newline(open.size());
            out += node.is_object() ? '}' : ']';
            continue;
        }
        if (frame.next != node.cbegin()) out += ',';
        newline(open.size());
        const auto item = frame.next++;  // frame may move when begin() opens a container
        if (node.is_object()) {
            const std::string& key = item.key();
            out += holdsKnown(key, known) ? quotedMask() : nlohmann::json(key).dump(-1, ' ', false, kLenient);
            out += ": ";
            if (isSecretName(key) && !item->is_null()) {
                out += quotedMask();
                continue;
            }
        }
        begin(*item);
    }
    if (!open.empty()) out += kCut;
    return out;
}

std::string SecretMask::address(std::string_view address) {
    std::string out = Uri::forLog(std::string(address));
    if (out.size() > kMaxLogText) out.resize(kMaxLogText);
    return out;
}

std::size_t SecretMask::stringEnd(std::string_view text, std::size_t i) {
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (text[j] == '\\')
            ++j;
        else if (text[j] == '"')
            return j + 1;
    }
    return text.size();
}
