#include "webapi/SecretMask.h"

#include <fmt/format.h>

#include <QString>
#include <algorithm>
#include <cctype>
#include <vector>

#include "base/AppConfig.h"
#include "base/LogMask.h"
#include "base/Uri.h"

namespace {

// Deeper levels are written at this indentation, so a deep value is not written quadratically.
constexpr std::size_t kMaxIndentLevels = 32;
const char kCut[] = "\n... (cut)";
constexpr auto kLenient = nlohmann::json::error_handler_t::replace;

char lower(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Whether `text` holds `value`, ASCII letters compared in any case.
bool holds(std::string_view text, std::string_view value) {
    if (value.empty() || value.size() > text.size()) return false;
    const auto same = [](char a, char b) { return lower(a) == lower(b); };
    return std::search(text.begin(), text.end(), value.begin(), value.end(), same) != text.end();
}

// The secret values in use: those remembered and the settings' ticket and uid.
std::vector<std::string> knownValues() {
    std::vector<std::string> values = LogMask::remembered();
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
    for (const std::string& spelling : LogMask::spellings(text)) {
        if (LogMask::namesSecret(spelling)) return true;
        for (const std::string& value : known)
            if (holds(spelling, value)) return true;
    }
    return false;
}

bool holdsKnown(std::string_view text, const std::vector<std::string>& known) {
    for (const std::string& spelling : LogMask::spellings(text))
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
    return LogMask::isSecretName(name);
}

void SecretMask::remember(std::string_view value) {
    LogMask::remember(value);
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
    LogMask::forgetAll();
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
