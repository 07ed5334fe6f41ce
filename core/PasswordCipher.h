#pragma once
// Password cipher: the key and the stored form of passwords the client must
// replay to devices and services.

#include <QByteArray>
#include <QString>

QByteArray PasswordCipherKey();
void SetPasswordCipherKey(const QByteArray& key);
bool EncryptPassword(const QByteArray& pw, QByteArray& hex);
bool DecryptPassword(const QByteArray& hex, QByteArray& pw);
QString SealSecret(const QString& plain);
QString UnsealSecret(const QString& stored, bool* wasCipher = nullptr);
