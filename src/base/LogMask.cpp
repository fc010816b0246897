#include "base/LogMask.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// How many secret values are kept; the oldest goes first. A run holds a handful (one ticket, one
// uid, a password, the signatures of its requests), a test some more.
constexpr std::size_t kMaxRemembered = 64;
// Escapes inside escapes ("%2569") are undone this many times over.
constexpr int kDecodePasses = 3;

// Words a secret's name holds as a part of its own ("userTicket", "access_token").
constexpr std::array<std::string_view, 5> kSecretParts = {"password", "passwd", "ticket", "token", "secret"};
// Words that name a secret only as a whole word ("guide" is not "uid").
constexpr std::array<std::string_view, 5> kSecretWords = {"uid", "pwd", "username", "sign", "signature"};
// Whole words that name a secret in a log line besides those (signed addresses' "sig" and "auth").
constexpr std::array<std::string_view, 2> kLineWords = {"sig", "auth"};
// Header names whose whole value is a credential (as whole words of the name: "Set-Cookie",
// "WWW-Authenticate", "Proxy-Authorization").
constexpr std::array<std::string_view, 4> kHeaderWords = {"cookie", "cookie2", "authorization",
                                                          "authenticate"};
// Authorization schemes: the credentials follow after a space.
constexpr std::array<std::string_view, 5> kAuthSchemes = {"bearer", "basic", "digest", "negotiate", "token"};

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlnum(char c) {
    return isAlpha(c) || isDigit(c);
}

bool isUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool isLower(char c) {
    return c >= 'a' && c <= 'z';
}

bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

bool isBase64(char c, bool urlSafe) {
    return isAlnum(c) || (urlSafe ? (c == '-' || c == '_') : (c == '+' || c == '/'));
}

std::string lowered(std::string_view text) {
    std::string out(text.size(), ' ');
    std::transform(text.begin(), text.end(), out.begin(), lower);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The value of `digits` hex digits at `i`; -1 when they are not.
long hexAt(std::string_view text, std::size_t i, std::size_t digits) {
    if (i + digits > text.size()) return -1;
    long value = 0;
    for (std::size_t k = i; k < i + digits; ++k) {
        const int h = hexValue(text[k]);
        if (h < 0) return -1;
        value = value * 16 + h;
    }
    return value;
}

void appendUtf8(std::string& out, long code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// HTML's named references that spell a separator, a quote or a line break.
struct Entity {
    std::string_view name;
    std::string_view text;
};
constexpr std::array<Entity, 18> kEntities = {{{"amp", "&"},
                                               {"quot", "\""},
                                               {"apos", "'"},
                                               {"lt", "<"},
                                               {"gt", ">"},
                                               {"equals", "="},
                                               {"colon", ":"},
                                               {"semi", ";"},
                                               {"comma", ","},
                                               {"sol", "/"},
                                               {"num", "#"},
                                               {"percnt", "%"},
                                               {"quest", "?"},
                                               {"lowbar", "_"},
                                               {"hyphen", "-"},
                                               {"tab", " "},
                                               {"nbsp", " "},
                                               {"newline", "\n"}}};

// One spelling of a line: its text, and for each of its bytes the bytes of the original it stands
// for, [from, to). Empty maps: the text is the original itself. `broken`: a line break was left out
// right before this byte (the end of a value).
struct View {
    std::string text;
    std::vector<std::uint32_t> from, to;
    std::vector<std::uint8_t> broken;

    std::size_t begin(std::size_t i) const { return from.empty() ? i : from[i]; }
    std::size_t end(std::size_t i) const { return to.empty() ? i + 1 : to[i]; }
    bool brokenAt(std::size_t i) const { return !broken.empty() && i < broken.size() && broken[i]; }
};

// Builds a view from another, each output byte standing for a span of the input's bytes.
class ViewWriter {
public:
    explicit ViewWriter(const View& in) : m_in(in) {
        m_out.text.reserve(in.text.size());
        m_out.from.reserve(in.text.size());
        m_out.to.reserve(in.text.size());
    }
    // The bytes of `text` stand for the input's bytes [i, j).
    void put(std::string_view text, std::size_t i, std::size_t j) {
        for (const char c : text) {
            if (isBreak(c)) {
                m_break = true;
                continue;
            }
            m_out.text += c;
            m_out.from.push_back(std::uint32_t(m_in.begin(i)));
            m_out.to.push_back(std::uint32_t(m_in.end(j - 1)));
            const bool broken = m_break || m_in.brokenAt(i);
            if (broken) {
                m_out.broken.resize(m_out.text.size(), 0);
                m_out.broken.back() = 1;
            }
            m_break = false;
        }
    }
    View take() { return std::move(m_out); }

private:
    const View& m_in;
    View m_out;
    bool m_break = false;
};

// The line as it is, its line breaks left out.
View baseView(std::string_view text) {
    View base;
    if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) {
        base.text.assign(text);
        return base;
    }
    View raw;
    raw.text.assign(text);
    ViewWriter writer(raw);
    for (std::size_t i = 0; i < text.size(); ++i) writer.put(text.substr(i, 1), i, i + 1);
    return writer.take();
}

// One pass over the escapes a reader might undo: percent-encoding, HTML character references,
// JSON's and C's backslash escapes. A strict pass gives the backslash escapes their meaning ("\n"
// a line break); a lenient one takes the character after any other backslash as it is ("\n" is
// "n"), as readers that drop a backslash they do not know do.
View decodeOnce(const View& in, bool lenient, bool* changed) {
    const std::string_view t = in.text;
    ViewWriter out(in);
    std::string code;
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '%') {
            const long byte = hexAt(t, i + 1, 2);
            if (byte >= 0) {
                out.put(std::string(1, char(byte)), i, i + 3);
                i += 3;
                *changed = true;
                continue;
            }
        } else if (c == '&' && i + 2 < t.size()) {
            if (t[i + 1] == '#') {
                const bool hex = t[i + 2] == 'x' || t[i + 2] == 'X';
                std::size_t j = i + (hex ? 3 : 2);
                long value = 0;
                std::size_t digits = 0;
                while (j < t.size() && digits < 8 && (hex ? hexValue(t[j]) >= 0 : isDigit(t[j]))) {
                    value = value * (hex ? 16 : 10) + (hex ? hexValue(t[j]) : t[j] - '0');
                    ++j;
                    ++digits;
                }
                if (digits > 0 && value > 0 && value <= 0x10FFFF) {
                    if (j < t.size() && t[j] == ';') ++j;
                    code.clear();
                    appendUtf8(code, value);
                    out.put(code, i, j);
                    i = j;
                    *changed = true;
                    continue;
                }
            } else {
                const std::size_t semi = t.find(';', i + 1);
                if (semi != std::string_view::npos && semi - i <= 8) {
                    const std::string_view name = t.substr(i + 1, semi - i - 1);
                    const auto entity =
                        std::find_if(kEntities.begin(), kEntities.end(),
                                     [name](const Entity& e) { return equalsNoCase(e.name, name); });
                    if (entity != kEntities.end()) {
                        out.put(entity->text, i, semi + 1);
                        i = semi + 1;
                        *changed = true;
                        continue;
                    }
                }
            }
        } else if (c == '\\' && i + 1 < t.size()) {
            const char e = t[i + 1];
            *changed = true;
            if (e == 'u') {
                const long unit = hexAt(t, i + 2, 4);
                if (unit >= 0) {
                    code.clear();
                    appendUtf8(code, unit);
                    out.put(code, i, i + 6);
                    i += 6;
                    continue;
                }
            } else if (e == 'x') {
                const long byte = hexAt(t, i + 2, 2);
                if (byte >= 0) {
                    out.put(std::string(1, char(byte)), i, i + 4);
                    i += 4;
                    continue;
                }
            }
            if (!lenient && (e == 'n' || e == 'r'))
                out.put("\n", i, i + 2);
            else if (!lenient && (e == 't' || e == 'b' || e == 'f'))
                out.put(" ", i, i + 2);
            else
                out.put(std::string_view(&t[i + 1], 1), i, i + 2);
            i += 2;
            continue;
        }
        out.put(t.substr(i, 1), i, i + 1);
        ++i;
    }
    return out.take();
}

// Every spelling of a line worth searching: the line, then its escapes undone strictly and, where
// it has a backslash, leniently, each up to kDecodePasses times.
std::vector<View> viewsOf(std::string_view text) {
    std::vector<View> views;
    views.push_back(baseView(text));
    if (text.find('%') == std::string_view::npos && text.find('&') == std::string_view::npos &&
        text.find('\\') == std::string_view::npos)
        return views;
    const bool backslash = text.find('\\') != std::string_view::npos;
    for (const bool lenient : {false, true}) {
        if (lenient && !backslash) break;
        std::size_t current = 0;
        for (int pass = 0; pass < kDecodePasses; ++pass) {
            bool changed = false;
            View next = decodeOnce(views[current], lenient, &changed);
            if (!changed) break;
            views.push_back(std::move(next));
            current = views.size() - 1;
        }
    }
    return views;
}

bool isSecretWord(std::string_view lowerWord) {
    for (const std::string_view word : kSecretWords)
        if (lowerWord == word) return true;
    for (const std::string_view part : kSecretParts)
        if (lowerWord.find(part) != std::string_view::npos) return true;
    return false;
}

// Calls fn with each word of a run of letters and digits, lower case, split where camel case,
// capitals or digits change ("userTicket", "UIDValue", "ticket2"); stops when fn returns true.
template <typename Fn>
bool anyWord(std::string_view run, std::string_view lowerRun, Fn&& fn) {
    std::size_t start = 0;
    for (std::size_t i = 1; i <= run.size(); ++i) {
        bool split = i == run.size();
        if (!split) {
            const char a = run[i - 1], b = run[i];
            split = (isLower(a) && isUpper(b)) || (isDigit(a) != isDigit(b)) ||
                    (isUpper(a) && isUpper(b) && i + 1 < run.size() && isLower(run[i + 1]));
        }
        if (!split) continue;
        if (fn(lowerRun.substr(start, i - start))) return true;
        start = i;
    }
    return false;
}

// The field-name rule: the run or one of its words names a secret, or a whole word stands at
// either end of it, whatever the case in between ("userUId").
bool runNamesSecret(std::string_view run) {
    const std::string lowerRun = lowered(run);
    const std::string_view all(lowerRun);
    if (isSecretWord(all)) return true;
    for (const std::string_view word : kSecretWords)
        if (all.size() > word.size() &&
            (all.substr(0, word.size()) == word || all.substr(all.size() - word.size()) == word))
            return true;
    return anyWord(run, all,
                   [&](std::string_view word) { return word.size() != run.size() && isSecretWord(word); });
}

enum class KeyKind { None, Value, Header };

// What a run of letters and digits followed by "=" or ":" in a line is: a secret's name, a
// credential header's name, or neither. Stricter than the field-name rule: a whole word counts only
// as one of the run's words, so "guid" and "design" stay readable.
KeyKind keyKind(std::string_view run) {
    const std::string lowerRun = lowered(run);
    const std::string_view all(lowerRun);
    for (const std::string_view word : kHeaderWords)
        if (all == word) return KeyKind::Header;
    for (const std::string_view part : kSecretParts)
        if (all.find(part) != std::string_view::npos) return KeyKind::Value;
    const bool named = anyWord(run, all, [](std::string_view word) {
        for (const std::string_view w : kSecretWords)
            if (word == w) return true;
        for (const std::string_view w : kLineWords)
            if (word == w) return true;
        return false;
    });
    return named ? KeyKind::Value : KeyKind::None;
}

bool namesSecretIn(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        if (!isAlnum(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && isAlnum(text[end])) ++end;
        if (runNamesSecret(text.substr(i, end - i))) return true;
        i = end;
    }
    return false;
}

// ---- remembered values ----

struct Needle {
    std::string text;  // lower case for a plain value; a base64 form exactly
    bool urlSafe = false;
};

// The remembered values with what a line is searched for: each value (any case) and its base64
// forms, indexed by their first four bytes, so a line is searched once whatever their number.
struct Known {
    std::map<std::string, std::string, std::less<>> named;  // rememberAs
    std::deque<std::string> values;                         // remember, oldest first
    std::vector<Needle> plain, encoded;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> plainByHead, encodedByHead;
    std::bitset<65536> plainHeads, encodedHeads;
    std::uint64_t generation = 0;
};

std::uint32_t headAt(const char* p) {
    std::uint32_t head;
    std::memcpy(&head, p, sizeof head);
    return head;
}

std::size_t slot(std::uint32_t head) {
    return (head * 2654435761u) >> 16;
}

std::string base64(std::string_view bytes, bool urlSafe) {
    static constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const char* alphabet = urlSafe ? kUrl : kStd;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 0x3F];
        }
    }
    if (count > 0) out += alphabet[(bits << (6 - count)) & 0x3F];
    return out;
}

// The base64 characters that stand for the value's bits alone, at each of the three alignments it
// may have inside a longer base64 text; those too short to tell are left out.
std::vector<std::string> base64Cores(std::string_view value, bool urlSafe) {
    std::vector<std::string> cores;
    for (std::size_t shift = 0; shift < 3; ++shift) {
        std::string bytes(shift, '\0');
        bytes.append(value);
        const std::string encoded = base64(bytes, urlSafe);
        const std::size_t first = (8 * shift + 5) / 6;
        const std::size_t last = (8 * (shift + value.size())) / 6;
        if (last <= first || last - first < LogMask::kMinSecretLength) continue;
        cores.push_back(encoded.substr(first, last - first));
    }
    return cores;
}

void index(std::vector<Needle>& needles,
           std::unordered_map<std::uint32_t, std::vector<std::uint32_t>>& byHead, std::bitset<65536>& heads,
           Needle needle) {
    if (std::find_if(needles.begin(), needles.end(),
                     [&](const Needle& n) { return n.text == needle.text; }) != needles.end())
        return;
    const std::uint32_t head = headAt(needle.text.data());
    byHead[head].push_back(std::uint32_t(needles.size()));
    heads.set(slot(head));
    needles.push_back(std::move(needle));
}

std::shared_ptr<const Known> build(std::map<std::string, std::string, std::less<>> named,
                                   std::deque<std::string> values, std::uint64_t generation) {
    auto known = std::make_shared<Known>();
    known->named = std::move(named);
    known->values = std::move(values);
    known->generation = generation;
    std::vector<std::string> all(known->values.begin(), known->values.end());
    for (const auto& entry : known->named) all.push_back(entry.second);
    for (const std::string& value : all) {
        index(known->plain, known->plainByHead, known->plainHeads, {lowered(value), false});
        for (const bool urlSafe : {false, true})
            for (std::string& core : base64Cores(value, urlSafe))
                index(known->encoded, known->encodedByHead, known->encodedHeads, {std::move(core), urlSafe});
    }
    return known;
}

std::mutex& knownMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<const Known>& knownSlot() {
    static auto* known = new std::shared_ptr<const Known>(std::make_shared<Known>());
    return *known;
}

std::shared_ptr<const Known> knownNow() {
    std::lock_guard<std::mutex> lock(knownMutex());
    return knownSlot();
}

// ---- masking a line ----

using Range = std::pair<std::size_t, std::size_t>;

// Adds the view's bytes [i, j) as the original's bytes they stand for.
void addRange(const View& view, std::size_t i, std::size_t j, std::vector<Range>& ranges) {
    if (j > i) ranges.emplace_back(view.begin(i), view.end(j - 1));
}

// Adds a value unless a caller masked it already.
void addValue(const View& view, std::size_t i, std::size_t j, std::vector<Range>& ranges) {
    if (std::string_view(view.text).substr(i, j - i) != LogMask::kMask) addRange(view, i, j, ranges);
}

bool endsValue(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '&':
        case ';':
        case ',':
        case '"':
        case '\'':
        case '<':
        case '>':
        case ')':
        case ']':
        case '}':
        case '|':
            return true;
        default:
            return false;
    }
}

// What may stand between a name and its "=" or ":": quotes (escaped too), spaces, "[]".
bool beforeSeparator(char c) {
    switch (c) {
        case '"':
        case '\'':
        case '\\':
        case ' ':
        case '\t':
        case '[':
        case ']':
            return true;
        default:
            return false;
    }
}

// What ends an address's authority.
bool endsAuthority(char c) {
    switch (c) {
        case '/':
        case '?':
        case '#':
        case ' ':
        case '\t':
        case '"':
        case '\'':
        case '<':
        case '>':
            return true;
        default:
            return false;
    }
}

// Whether a header's entry ends at `i`: ", Name:" as a list of headers in one line has it.
bool nextHeaderAt(std::string_view t, std::size_t i) {
    if (t.compare(i, 2, ", ") != 0) return false;
    std::size_t j = i + 2;
    const std::size_t start = j;
    while (j < t.size() && j - start < 64 && (isAlnum(t[j]) || t[j] == '-')) ++j;
    return j > start && j < t.size() && t[j] == ':';
}

// End of the unquoted value that starts at `v`.
std::size_t tokenEnd(const View& view, std::size_t v) {
    const std::string_view t = view.text;
    std::size_t j = v;
    while (j < t.size() && !endsValue(t[j]) && !(j > v && view.brokenAt(j))) ++j;
    return j;
}

// The value after a secret's name and its separator at `v` (spaces skipped): [v, end).
void maskValue(const View& view, std::size_t v, KeyKind kind, std::vector<Range>& ranges, std::size_t* next) {
    const std::string_view t = view.text;
    while (v < t.size() && (t[v] == ' ' || t[v] == '\t')) ++v;
    *next = v;
    if (v >= t.size()) return;
    std::size_t end = v;
    if (kind == KeyKind::Header) {
        while (end < t.size() && !(end > v && view.brokenAt(end)) && !nextHeaderAt(t, end)) ++end;
    } else {
        std::size_t q = v;
        while (q < t.size() && t[q] == '\\') ++q;
        if (q < t.size() && (t[q] == '"' || t[q] == '\'')) {
            // Quoted: up to the closing quote, escaped as the opening one was (JSON inside a JSON
            // string opens and closes with \"); the quotes stay.
            const char quote = t[q];
            const bool escaped = q > v;
            const std::size_t first = q + 1;
            end = first;
            while (end < t.size() && !view.brokenAt(end)) {
                if (escaped && t[end] == '\\' && end + 1 < t.size() && t[end + 1] == quote) break;
                if (!escaped && t[end] == quote) break;
                end += !escaped && t[end] == '\\' ? 2 : 1;
            }
            end = std::min(end, t.size());
            addValue(view, first, end, ranges);
            *next = end;
            return;
        }
        end = tokenEnd(view, v);
        // "Bearer <token>": the scheme alone is no secret.
        const std::string_view word = t.substr(v, end - v);
        for (const std::string_view scheme : kAuthSchemes) {
            if (!equalsNoCase(word, scheme)) continue;
            std::size_t after = end;
            while (after < t.size() && t[after] == ' ') ++after;
            if (after > end && after < t.size() && !view.brokenAt(after)) end = tokenEnd(view, after);
            break;
        }
    }
    addValue(view, v, end, ranges);
    *next = end;
}

// Names followed by "=" or ":", the word "Bearer", and an address's password, in one view.
void maskNamed(const View& view, const std::string& lowerText, std::vector<Range>& ranges) {
    const std::string_view t = view.text;
    for (std::size_t i = 0; i < t.size();) {
        if (!isAlnum(t[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < t.size() && isAlnum(t[i])) ++i;
        std::size_t j = i;
        for (int skipped = 0; j < t.size() && skipped < 6 && beforeSeparator(t[j]); ++skipped) ++j;
        if (j >= t.size() || (t[j] != '=' && t[j] != ':')) continue;
        if (t.compare(j, 3, "://") == 0) continue;
        const KeyKind kind = keyKind(t.substr(start, i - start));
        if (kind == KeyKind::None) continue;
        std::size_t next = j + 1;
        maskValue(view, j + 1, kind, ranges, &next);
        i = std::max(i, next);
    }
    for (std::size_t at = lowerText.find("bearer "); at != std::string::npos;
         at = lowerText.find("bearer ", at + 1)) {
        if (at > 0 && isAlnum(t[at - 1])) continue;
        std::size_t v = at + 7;
        while (v < t.size() && t[v] == ' ') ++v;
        const std::size_t end = tokenEnd(view, v);
        if (end - v >= 8) addRange(view, v, end, ranges);
    }
    for (std::size_t at = t.find("://"); at != std::string_view::npos; at = t.find("://", at + 3)) {
        const std::size_t start = at + 3;
        std::size_t end = start;
        while (end < t.size() && !endsAuthority(t[end]) && !(end > start && view.brokenAt(end))) ++end;
        const std::size_t atSign = t.substr(start, end - start).rfind('@');
        if (atSign == std::string_view::npos) continue;
        const std::size_t colon = t.substr(start, atSign).find(':');
        if (colon != std::string_view::npos) addRange(view, start + colon + 1, start + atSign, ranges);
    }
}

// The remembered values and their base64 forms, in one view.
void maskKnown(const View& view, const std::string& lowerText, const Known& known,
               std::vector<Range>& ranges) {
    const std::string_view t = view.text;
    if (t.size() < LogMask::kMinSecretLength) return;
    const bool plain = !known.plain.empty(), encoded = !known.encoded.empty();
    for (std::size_t i = 0; i + 4 <= t.size(); ++i) {
        if (plain) {
            const std::uint32_t head = headAt(lowerText.data() + i);
            if (known.plainHeads.test(slot(head))) {
                const auto found = known.plainByHead.find(head);
                if (found != known.plainByHead.end())
                    for (const std::uint32_t n : found->second) {
                        const std::string& needle = known.plain[n].text;
                        if (lowerText.compare(i, needle.size(), needle) == 0)
                            addRange(view, i, i + needle.size(), ranges);
                    }
            }
        }
        if (encoded) {
            const std::uint32_t head = headAt(t.data() + i);
            if (known.encodedHeads.test(slot(head))) {
                const auto found = known.encodedByHead.find(head);
                if (found != known.encodedByHead.end())
                    for (const std::uint32_t n : found->second) {
                        const Needle& needle = known.encoded[n];
                        if (t.compare(i, needle.text.size(), needle.text) != 0) continue;
                        // The characters beside it hold some of its bits too, and the padding follows.
                        std::size_t first = i, last = i + needle.text.size();
                        for (int k = 0; k < 2 && first > 0 && isBase64(t[first - 1], needle.urlSafe); ++k)
                            --first;
                        for (int k = 0; k < 2 && last < t.size() && isBase64(t[last], needle.urlSafe); ++k)
                            ++last;
                        while (last < t.size() && t[last] == '=') ++last;
                        addRange(view, first, last, ranges);
                    }
            }
        }
    }
}

}  // namespace

bool LogMask::isSecretName(std::string_view name) {
    for (const std::string& spelling : spellings(name))
        if (namesSecretIn(spelling)) return true;
    return false;
}

bool LogMask::namesSecret(std::string_view text) {
    return namesSecretIn(text);
}

bool LogMask::isSecretHeader(std::string_view name) {
    for (std::size_t i = 0; i < name.size();) {
        if (!isAlnum(name[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < name.size() && isAlnum(name[end])) ++end;
        if (keyKind(name.substr(i, end - i)) != KeyKind::None) return true;
        i = end;
    }
    return false;
}

std::vector<std::string> LogMask::spellings(std::string_view text) {
    std::vector<std::string> out;
    out.emplace_back(text);
    for (View& view : viewsOf(text))
        if (view.text != out.front()) out.push_back(std::move(view.text));
    return out;
}

namespace {

bool worthKeeping(std::string_view value) {
    return value.size() >= LogMask::kMinSecretLength && value.find('\n') == std::string_view::npos &&
           value.find('\r') == std::string_view::npos;
}

// Adds the value to the remembered ones unless it is there; false when nothing changed.
bool add(std::deque<std::string>& values, std::string_view value) {
    if (!worthKeeping(value) || std::find(values.begin(), values.end(), value) != values.end()) return false;
    values.emplace_back(value);
    if (values.size() > kMaxRemembered) values.pop_front();
    return true;
}

}  // namespace

void LogMask::remember(std::string_view value) {
    if (!worthKeeping(value)) return;
    std::lock_guard<std::mutex> lock(knownMutex());
    std::shared_ptr<const Known>& slot = knownSlot();
    std::deque<std::string> values = slot->values;
    if (!add(values, value)) return;
    slot = build(slot->named, std::move(values), slot->generation + 1);
}

void LogMask::rememberAs(std::string_view name, std::string_view value) {
    std::lock_guard<std::mutex> lock(knownMutex());
    std::shared_ptr<const Known>& slot = knownSlot();
    const auto current = slot->named.find(name);
    const bool keep = worthKeeping(value);
    if (current == slot->named.end() ? !keep : keep && current->second == value) return;
    std::map<std::string, std::string, std::less<>> named = slot->named;
    std::deque<std::string> values = slot->values;
    if (current != slot->named.end()) {
        add(values, current->second);
        named.erase(std::string(name));
    }
    if (keep) named.emplace(std::string(name), std::string(value));
    slot = build(std::move(named), std::move(values), slot->generation + 1);
}

void LogMask::forgetAll() {
    std::lock_guard<std::mutex> lock(knownMutex());
    std::shared_ptr<const Known>& slot = knownSlot();
    slot = build({}, {}, slot->generation + 1);
}

std::vector<std::string> LogMask::remembered() {
    const std::shared_ptr<const Known> known = knownNow();
    std::vector<std::string> values(known->values.begin(), known->values.end());
    for (const auto& entry : known->named) values.push_back(entry.second);
    return values;
}

bool LogMask::mask(std::string_view text, std::string& out) {
    // A line reaches each sink in turn: the second asks for what the first was given.
    thread_local std::string lastText, lastMasked;
    thread_local std::uint64_t lastGeneration = ~std::uint64_t(0);
    thread_local bool lastChanged = false;

    const std::shared_ptr<const Known> known = knownNow();
    if (known->generation == lastGeneration && text == lastText) {
        if (lastChanged) out = lastMasked;
        return lastChanged;
    }

    std::vector<Range> ranges;
    for (const View& view : viewsOf(text)) {
        const std::string lowerText = lowered(view.text);
        maskNamed(view, lowerText, ranges);
        maskKnown(view, lowerText, *known, ranges);
    }
    lastGeneration = known->generation;
    lastText.assign(text);
    lastChanged = !ranges.empty();
    if (!lastChanged) return false;

    std::sort(ranges.begin(), ranges.end());
    std::string result;
    result.reserve(text.size() + 16);
    std::size_t written = 0;
    for (std::size_t r = 0; r < ranges.size();) {
        std::size_t begin = ranges[r].first, end = ranges[r].second;
        for (++r; r < ranges.size() && ranges[r].first <= end; ++r) end = std::max(end, ranges[r].second);
        begin = std::max(begin, written);
        if (end <= begin) continue;
        result.append(text.substr(written, begin - written));
        result.append(kMask);
        written = end;
    }
    result.append(text.substr(written));
    lastMasked = result;
    out = std::move(result);
    return true;
}

std::string LogMask::masked(std::string_view text) {
    std::string out;
    if (!mask(text, out)) out.assign(text);
    return out;
}
