#pragma once
// Password cipher: Blowfish in ECB under one key, zero-filled 8-byte blocks,
// stored as upper-case hexadecimal text.
//
// The key is a setting. Its default is the key the client has always used, so
// that existing files still read; the settings loader replaces it with the
// value of "Security/CipherKey" from the global Config.ini when that is set.
// All functions are thread-safe.

#include <QByteArray>
#include <QString>

class QSettings;

// The raw key bytes in use (8 bytes by default: 9d 3e c4 b7 a1 f0 6e 25).
QByteArray PasswordCipherKey();

// Replaces the key. `key` is either the setting's hexadecimal text (an even
// number of hexadecimal digits, e.g. "9d3ec4b7a1f06e25", spaces around it
// ignored), which is decoded, or else the raw key bytes; either way the key
// is 1 to 56 bytes. An empty or over-long key is refused and the current key
// is kept (a debug line says so, never the key). A raw key made only of
// hexadecimal digit characters must be passed in hexadecimal.
// Set the key before any stored secret is read: a text sealed under another
// key is not valid cipher text and reads as an old plain value.
void SetPasswordCipherKey(const QByteArray& key);

// Same, from the setting's hexadecimal text only. Returns false, keeping the
// current key, when the text is not an even number of hexadecimal digits
// giving 1 to 56 bytes.
bool SetPasswordCipherKeyHex(const QString& hexText);

// Installs the key of the "Security/CipherKey" setting of the global
// Config.ini open in `globalIni`. Every reader of a stored secret in that
// file or in the files of the user folders calls this first, so no secret is
// read under the wrong key whatever the order of start-up. An absent setting
// leaves the current key; a malformed one keeps it too, with a debug line.
// Returns false only for a malformed setting.
bool LoadPasswordCipherKeySetting(QSettings& globalIni);

// Restores the default key (for tests and for a setting that was removed).
void ResetPasswordCipherKey();

// Longest password the user password functions accept: its cipher text must
// fit the 96 cipher bytes (192 digits) that DecryptPassword reads back.
constexpr int kMaxPasswordBytes = 95;
constexpr int kMaxPasswordCipherDigits = 192;

// Enciphers `password` (its bytes up to the first zero byte, UTF-8 for text) into
// 2 * ((n / 8) * 8 + 8) upper-case hexadecimal digits. False, with `cipherHex`
// unchanged, when the password is longer than kMaxPasswordBytes.
bool EncryptPassword(const QByteArray& password, QByteArray& cipherHex);

// Deciphers a text made by EncryptPassword. False, with `password` unchanged,
// when the text is not valid cipher text: empty, odd length, a character other
// than 0-9 and A-F (lower case refused), a byte count that is not a multiple
// of 8, more than kMaxPasswordCipherDigits digits, or a deciphered buffer that
// is not a password followed by its zero fill. An empty password deciphers to
// true with an empty `password`.
bool DecryptPassword(const QByteArray& cipherHex, QByteArray& password);

// For secrets the client replays (device, DDNS, P2P passwords): the UTF-8
// bytes enciphered as above, without the length limit of user passwords.
QString SealSecret(const QString& plain);

// Valid cipher text is deciphered; anything else is an old plain value and is
// returned as it stands with *wasCipher = false, so the caller writes it back
// sealed.
QString UnsealSecret(const QString& stored, bool* wasCipher = nullptr);
