#pragma once
// What of a text may reach the log: the same text with every secret in it masked, however it is
// spelled. The log's formatter (Logging.cpp) runs every line of every sink through it, so no log call
// can let a secret through; callers that know more of their text (a reply's JSON, an address's query)
// mask before that as well (webapi/SecretMask). Any thread: the remembered values are kept under a
// lock of their own and read as one shared snapshot, so a line costs no copy of them.
//
// A secret is found in a line three ways, in the text as it is and in every spelling a reader might
// take it for (percent-encoding, HTML character references such as "t&#105;cket", JSON and C
// escapes, each undone up to three times over; line breaks left out, so a name split by one is
// whole again):
// - By a name followed by "=" or ":" (quotes and spaces between allowed): the value after it, up to
//   the next separator, or the whole quoted value. The names: a word holding password, passwd,
//   ticket, token or secret ("userTicket", "access_token", "X-Auth-Token"), or one of the words uid,
//   pwd, username, sign, signature, sig, auth ("userUid", "UIDValue"; "guid" and "design" are none).
//   After Authorization, Cookie, Set-Cookie or an Authenticate header everything up to the end of
//   the line or to the next ", Name:" is masked; after "Bearer" the token.
// - By the password in an address's authority ("scheme://user:password@host").
// - By value: each remembered value (the settings' ticket and uid, every secret the program sent or
//   received), in any case and in any of the spellings above, and its base64 (standard and URL-safe,
//   at any of the three alignments inside a longer base64 text).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class LogMask {
public:
    // What stands in the log for a secret.
    static constexpr std::string_view kMask = "******";
    // Values shorter than this are not remembered: masking them wherever they appear would wipe
    // out half the log, and they are no secret worth the name.
    static constexpr std::size_t kMinSecretLength = 4;

    // Whether a field of this name (in any of its spellings) holds a secret. Broader than the names
    // a line is searched for: a whole word at either end of a name counts too ("useruid", and so
    // "design"), as it may for a text known to be a field's name.
    static bool isSecretName(std::string_view name);
    // Whether this one spelling of a text holds a secret's name anywhere (the field-name rule above).
    static bool namesSecret(std::string_view text);
    // Whether a header of this name carries credentials: Authorization, Cookie, Set-Cookie, the
    // Authenticate headers, or a secret's name ("X-Auth-Token").
    static bool isSecretHeader(std::string_view name);
    // The text as it is, then each spelling a reader might take it for (see above).
    static std::vector<std::string> spellings(std::string_view text);

    // A value that must never reach the log from now on (a ticket, a uid, a password). Values shorter
    // than kMinSecretLength, or holding a line break, are not kept.
    static void remember(std::string_view value);
    // The value a named secret has now (the settings' "Ticket"): kept whatever number of values is
    // remembered after it. A new value for the name is kept in its place, and the old one is then
    // remembered as any other. An empty or short value keeps nothing under the name.
    static void rememberAs(std::string_view name, std::string_view value);
    // Forgets the remembered values (tests that plant values of their own).
    static void forgetAll();
    // The remembered values, oldest first, then those kept by name.
    static std::vector<std::string> remembered();

    // The text with every secret masked, in `out`; false, `out` untouched, when there was none.
    // Linear in the text's length, whatever the number of remembered values.
    static bool mask(std::string_view text, std::string& out);
    // The text with every secret masked.
    static std::string masked(std::string_view text);
};
