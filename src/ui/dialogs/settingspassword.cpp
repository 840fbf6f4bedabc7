#include "ui/dialogs/settingspassword.h"

#include <nettle/pbkdf2.h>
#include <QByteArray>
#include <QRandomGenerator>
#include <cstdint>
#include <optional>

#include "core/cp1252.h"

namespace tarvik {
namespace {

constexpr int kSaltBytes = 16;
constexpr int kDigestBytes = 32;
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray digest(const QString& password, const QByteArray& salt) {
    return pbkdf2Sha256(password.toUtf8(), salt, kPasswordIterations, kDigestBytes);
}

// Equal length and equal bytes, taking the same time wherever the first difference lies.
bool sameBytes(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i)
        diff |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return diff == 0;
}

std::optional<QByteArray> decode(std::string_view text, int bytes) {
    auto r = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                            kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    if (!r || r.decoded.size() != bytes) return std::nullopt;
    return r.decoded;
}

}  // namespace

QByteArray pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations, int bytes) {
    QByteArray key(bytes, '\0');
    pbkdf2_hmac_sha256(std::size_t(password.size()),
                       reinterpret_cast<const std::uint8_t*>(password.constData()), unsigned(iterations),
                       std::size_t(salt.size()), reinterpret_cast<const std::uint8_t*>(salt.constData()),
                       std::size_t(bytes), reinterpret_cast<std::uint8_t*>(key.data()));
    return key;
}

std::string hashSettingsPassword(const QString& password) {
    QByteArray salt(kSaltBytes, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    std::string out(kPasswordMarker);
    out += salt.toBase64(kBase64).toStdString();
    out += '$';
    out += digest(password, salt).toBase64(kBase64).toStdString();
    return out;
}

bool isPasswordHash(std::string_view stored) {
    return stored.size() == kPasswordHashLength &&
           stored.substr(0, kPasswordMarker.size()) == kPasswordMarker;
}

bool checkSettingsPassword(const std::string& stored, const QString& text) {
    if (stored.empty()) return text.isEmpty();
    if (isPasswordHash(stored)) {
        std::string_view rest = std::string_view(stored).substr(kPasswordMarker.size());
        const std::size_t dollar = rest.find('$');
        if (dollar == std::string_view::npos) return false;
        auto salt = decode(rest.substr(0, dollar), kSaltBytes);
        auto expected = decode(rest.substr(dollar + 1), kDigestBytes);
        if (!salt || !expected) return false;
        const QByteArray got = digest(text, *salt);
        return sameBytes(std::string_view(got.constData(), std::size_t(got.size())),
                         std::string_view(expected->constData(), std::size_t(expected->size())));
    }
    // Clear text of an earlier version: the Windows-1252 bytes it was typed in, or UTF-8 from a file edited
    // here. Both comparisons always run.
    const QByteArray utf8 = text.toUtf8();
    const std::optional<std::string> single =
        utf8ToCp1252(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    const bool asUtf8 = sameBytes(stored, std::string_view(utf8.constData(), std::size_t(utf8.size())));
    const bool asSingle = single && sameBytes(stored, *single);
    return asUtf8 || asSingle;
}

}  // namespace tarvik
