#pragma once
// The one rule for what of an outside text (a reply, a form, a message or an address from the
// service) may reach the log: secrets are masked wherever and however they appear. Any thread; the
// values in use are kept by the log's own mask (base/LogMask), which every log line passes as well:
// this adds what needs the text's JSON shape, a whole reply masked field by field.
//
// A secret is found two ways:
// - By its name: the value of a field whose name holds a secret's word, read with its JSON escapes
//   and percent-encoding decoded, in any case, alone or as a part of a longer name ("Ticket",
//   "TICKET", "userTicket", "user_ticket", "accessToken", "UID", "pass\u0077ord", "t%69cket").
//   The words: password, passwd, pwd, ticket, token, secret, uid, username, sign, signature. The
//   spellings are LogMask's (percent-encoding, HTML character references, backslash escapes).
// - By its value: the values in use (the settings' ticket and uid, and every value the program sent
//   or received under a secret's name during this run) are masked wherever they appear, in any
//   field and in any spelling the decoding undoes (the uid inside a guest's nickname, "游客<uid>").
//
// In a valid JSON text a secret name's value is replaced exactly, and so is every text value that
// names a secret or holds a secret value. A text that is not valid JSON cannot be taken apart
// safely (a value may stand before its name, as in an HTML form): when it names a secret or holds a
// secret value anywhere, none of it is shown, only its size.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/LogMask.h"

class SecretMask {
public:
    // What stands in the log for a secret.
    static constexpr std::string_view kMask = LogMask::kMask;
    // Values shorter than this are not remembered (LogMask::remember).
    static constexpr std::size_t kMinSecretLength = LogMask::kMinSecretLength;
    // A text for the log is cut after this many bytes (the log file holds 1 MiB before it rotates).
    static constexpr std::size_t kMaxLogText = 1048576;

    // Whether a field of this name (escapes already decoded) holds a secret.
    static bool isSecretName(std::string_view name);

    // A value that must never reach the log from now on (a ticket, a uid, a password): LogMask's.
    static void remember(std::string_view value);
    // Remembers the scalar values of the secret names anywhere in a parsed reply (no recursion).
    static void rememberFrom(const nlohmann::json& value);
    // Forgets the remembered values (tests that plant values of their own).
    static void forgetAll();

    // Whether an outside text names a secret or holds a secret value, in any of the spellings above.
    static bool revealsSecret(std::string_view text);

    // An outside text of any shape for the log: valid JSON with its secrets masked, exactly as it
    // came otherwise; anything else as it came unless it reveals a secret, then only its size. Cut
    // after kMaxLogText. Linear.
    static std::string text(std::string_view text);
    // A value for the log that came from outside: masked (see text) where it reveals a secret.
    static std::string value(std::string_view value);
    // A parsed value written as JSON with this indent for the log, its secrets masked; no recursion,
    // deep levels indented no further than 32, cut after kMaxLogText.
    static std::string json(const nlohmann::json& value, int indent);
    // An address for the log: scheme, host, port and path only. The query and the fragment (where
    // signed addresses carry their signature) and any user name or password are left out.
    static std::string address(std::string_view address);

    // Index just past the JSON string that starts at the quote at `i`; the text's end when it is
    // unclosed.
    static std::size_t stringEnd(std::string_view text, std::size_t i);
};
