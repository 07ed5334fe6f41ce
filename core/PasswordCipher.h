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

// The raw key bytes in use (8 bytes by default: 9d 3e c4 b7 a1 f0 6e 25).
QByteArray PasswordCipherKey();

// Replaces the key. `key` is the raw key bytes (1 to 56), e.g.
// QByteArray::fromHex() of the setting's text. An empty or over-long key is
// refused and the current key is kept (a debug line says so, never the key).
void SetPasswordCipherKey(const QByteArray& key);

// Same, from the setting's hexadecimal text (spaces around it are ignored).
// Returns false, keeping the current key, when the text is not an even number
// of hexadecimal digits giving 1 to 56 bytes.
bool SetPasswordCipherKeyHex(const QString& hexText);

// Restores the default key (for tests and for a setting that was removed).
void ResetPasswordCipherKey();

// Longest password the user password functions accept: its cipher text must
// fit the 96 cipher bytes (192 digits) that DecryptPassword reads back.
constexpr int kMaxPasswordBytes = 95;
constexpr int kMaxPasswordCipherDigits = 192;

// Enciphers `password` (its bytes as given, UTF-8 for text) into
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
