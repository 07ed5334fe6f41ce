/*
 * Plays a sound file through one QSoundEffect, made on the first playable request, reused
 * afterwards and given a new source only when the path changes.
 */
#include "pages/shell/AlarmSound.h"

#include <QDebug>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

CQtAlarmSound::CQtAlarmSound() = default;

CQtAlarmSound::~CQtAlarmSound() = default;

void CQtAlarmSound::Play(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qDebug() << "alarm sound: no sound file" << path;
        return;
    }
    if (!m_effect) {
        m_effect.reset(new QSoundEffect);
        QSoundEffect* effect = m_effect.get();
        // Loading can fail after Play has returned, so the error is logged from the signal.
        QObject::connect(effect, &QSoundEffect::statusChanged, effect, [effect] {
            if (effect->status() == QSoundEffect::Error)
                qDebug() << "alarm sound: cannot play" << effect->source().toLocalFile();
        });
    }
    const QUrl url = QUrl::fromLocalFile(path);
    if (m_effect->source() != url)
        m_effect->setSource(url);
    m_effect->play();
}
