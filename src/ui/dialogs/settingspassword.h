#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace tarvik {

// The stored form of the settings password ([GENERAL] Settings, `Settings::settingsPassword`):
//   - empty: no password is set;
//   - the hash form: kPasswordMarker, the salt and the digest, each in unpadded URL-safe base64 with a "$"
//     between them (88 printable characters): PBKDF2-HMAC-SHA256 over the password's UTF-8 bytes,
//     kPasswordIterations rounds, a 16-byte random salt from the system's generator, a 32-byte digest;
//   - anything else: a password in clear text from an earlier version, valid until the next change.
// The typed password itself is never written, logged or shown.
inline constexpr std::string_view kPasswordMarker = "$pbkdf2-sha256$100000$";
inline constexpr int kPasswordIterations = 100000;
inline constexpr std::size_t kPasswordHashLength = kPasswordMarker.size() + 22 + 1 + 43;

// PBKDF2 (RFC 8018) with HMAC-SHA256: `bytes` bytes of key from `password` and `salt` in `iterations` rounds
// (at least 1), by Nettle's pbkdf2_hmac_sha256.
QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int bytes);

// The hash form of a password, with a new random salt: a different text at every call.
std::string hashSettingsPassword(const QString& password);

// Whether a stored value is in the hash form: it begins with the marker and has the form's length.
bool isPasswordHash(std::string_view stored);

// checkSettingsPassword: whether `text` is the settings password whose stored form is `stored`. Empty:
// only an empty text. Hash form: the text's digest with the stored salt equals the stored digest
// (compared in constant time; a hash form that does not decode matches nothing). Clear text: the text
// equals it exactly (letter case counts, nothing trimmed), in the Windows-1252 bytes of an earlier version
// or in UTF-8.
bool checkSettingsPassword(const std::string& stored, const QString& text);

}  // namespace tarvik
