#pragma once
// The alarm sound of the alarm-video pop-up: one call that plays a sound file
// once. CQtAlarmSound plays it through QtMultimedia; a file that is missing
// or cannot be played (no audio device) gives a debug line and nothing else.
// GUI thread only.

#include <QString>

#include <memory>

class QSoundEffect;

class IAlarmSound
{
public:
    virtual ~IAlarmSound() = default;
    virtual void Play(const QString& path) = 0;
};

class CQtAlarmSound : public IAlarmSound
{
public:
    CQtAlarmSound();
    ~CQtAlarmSound() override;
    void Play(const QString& path) override;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
