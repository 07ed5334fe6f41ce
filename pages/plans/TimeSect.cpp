/*
 * Dialog for editing the time sections of one weekday and copying them to other weekdays.
 * SetDaySections fills the begin and end fields, and SetWeek names the week table to write and the
 * day being edited. The day boxes and the copy-all box keep a flag per day in step with their
 * ticks. OK checks the sections and writes them to each flagged day of the table; Cancel leaves
 * the table as it was.
 */
#include "pages/plans/TimeSect.h"

#include "ui_TimeSect.h"

#include "core/AppContext.h"
#include "core/Tr.h"

#include <QButtonGroup>
#include <QTime>

namespace {

// QTime accepts hours 0 to 23 only, so an hour of 24 has to be brought down before it gets here.
QTime TimeOf(int hour, int minute, int second)
{
    return QTime(hour, minute, second);
}

} // namespace

CTimeSect::CTimeSect(QWidget* parent)
    : CTitleDialog(parent), m_ui(new Ui::CTimeSect), m_ports(TourBackup::InstalledPorts())
{
    auto* form = new QWidget(this);
    m_ui->setupUi(form);
    ContentLayout()->addWidget(form);
    SetTitle(QString());
    m_days = new QButtonGroup(this);
    // A button group is exclusive by default, which would let only one day be ticked at a time.
    m_days->setExclusive(false);
    QCheckBox* boxes[kWeekDays] = {m_ui->m_ckSun, m_ui->m_skMon, m_ui->m_cktue, m_ui->m_ckwed,
                                   m_ui->m_cksurs, m_ui->m_ckfr, m_ui->m_cksat};
    // The button id is the weekday index, 0 for Sunday; DayBox and slot_buttonClicked both rely on
    // it.
    for (int d = 0; d < kWeekDays; ++d)
        m_days->addButton(boxes[d], d);
    CAppContext* hub = CAppContext::Instance();
    hub->SetupPictureButton(m_ui->m_btnOK, QStringLiteral("Login_Operate_Btn"));
    hub->SetupPictureButton(m_ui->m_btnCancel, QStringLiteral("Login_Operate_Btn"));
    connect(m_ui->m_btnOK, &QToolButton::clicked, this, &CTimeSect::slot_onBtnOk);
    connect(m_ui->m_btnCancel, &QToolButton::clicked, this, &CTimeSect::slot_onBtnCancel);
    connect(m_ui->m_copyall_checkbox, &QCheckBox::clicked, this, &CTimeSect::slot_CheckAll);
    connect(m_days, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &CTimeSect::slot_buttonClicked);
    // Has to follow the filling of the group, because the day captions are set through DayBox.
    InitTexts();
}

CTimeSect::~CTimeSect() = default;

void CTimeSect::InitTexts()
{
    m_ui->m_lbStart->setText(Tr("Config.StartTime"));
    m_ui->m_lbStop->setText(Tr("Config.StopTime"));
    QLabel* sects[kDaySections] = {m_ui->m_lbSect_1, m_ui->m_lbSect_2, m_ui->m_lbSect_3,
                                   m_ui->m_lbSect_4, m_ui->m_lbSect_5, m_ui->m_lbSect_6};
    const char* const sectionKeys[kDaySections] = {"Config.Sect_1", "Config.Sect_2", "Config.Sect_3",
                                                   "Config.Sect_4", "Config.Sect_5", "Config.Sect_6"};
    for (int i = 0; i < kDaySections; ++i)
        sects[i]->setText(Tr(sectionKeys[i]));
    m_ui->m_copyall_checkbox->setText(Tr("Config.CopyAll"));
    const char* const days[kWeekDays] = {"Config.Sunday", "Config.Monday", "Config.Tuesday", "Config.Wednessday",
                                         "Config.Thursday", "Config.Friday", "Config.Satday"};
    for (int d = 0; d < kWeekDays; ++d)
        DayBox(d)->setText(Tr(days[d]));
    m_ui->m_btnOK->setText(Tr("OK"));
    m_ui->m_btnCancel->setText(Tr("Cancel"));
}

QTimeEdit* CTimeSect::BeginEdit(int s) const
{
    QTimeEdit* edits[kDaySections] = {m_ui->m_edbeg1, m_ui->m_edbeg2, m_ui->m_edbeg3,
                                      m_ui->m_edbeg4, m_ui->m_edbeg5, m_ui->m_edbeg6};
    return s >= 0 && s < kDaySections ? edits[s] : nullptr;
}

QTimeEdit* CTimeSect::EndEdit(int s) const
{
    QTimeEdit* edits[kDaySections] = {m_ui->m_edend1, m_ui->m_edend2, m_ui->m_edend3,
                                      m_ui->m_edend4, m_ui->m_edend5, m_ui->m_edend6};
    return s >= 0 && s < kDaySections ? edits[s] : nullptr;
}

// Gives null for an index that is no id in the group.
QCheckBox* CTimeSect::DayBox(int day) const
{
    return qobject_cast<QCheckBox*>(m_days->button(day));
}

QCheckBox* CTimeSect::CopyAllBox() const
{
    return m_ui->m_copyall_checkbox;
}

QAbstractButton* CTimeSect::OkButton() const
{
    return m_ui->m_btnOK;
}

QAbstractButton* CTimeSect::CancelButton() const
{
    return m_ui->m_btnCancel;
}

void CTimeSect::SetDaySections(const TimeSection sections[kDaySections])
{
    for (int i = 0; i < kDaySections; ++i) {
        // Works on a copy, so the caller's array keeps its hour 24.
        TimeSection s = sections[i];
        // The end of the day shows as 23:59.
        if (s.beginHour >= 24) {
            s.beginHour = 23;
            s.beginMinute = 59;
            s.beginSecond = 59;
        }
        if (s.endHour >= 24) {
            s.endHour = 23;
            s.endMinute = 59;
            s.endSecond = 59;
        }
        m_sections[i] = s;
        BeginEdit(i)->setTime(TimeOf(s.beginHour, s.beginMinute, s.beginSecond));
        EndEdit(i)->setTime(TimeOf(s.endHour, s.endMinute, s.endSecond));
    }
}

// The table is not copied: the pointer is kept and written on OK, so it must still be valid then.
// A null table is allowed and nothing is written to it. A day out of range falls back to 0.
void CTimeSect::SetWeek(WeekSectionTable* week, int day)
{
    m_week = week;
    m_day = day < 0 || day >= kWeekDays ? 0 : day;
    QCheckBox* own = DayBox(m_day);
    own->setChecked(true);
    // The edited day is always among the targets, so its tick is locked.
    own->setEnabled(false);
    // setChecked does not emit clicked, so the flag is set by hand.
    m_copy[m_day] = true;
    EnableOtherDays();
}

void CTimeSect::EnableOtherDays()
{
    for (int d = 0; d < kWeekDays; ++d)
        if (d != m_day)
            DayBox(d)->setEnabled(true);
}

// Turns the shown end of day back into the stored form: 24:00:00 is displayed as 23:59:59 and
// becomes 24:00:00 again here. The seconds are not looked at, so 23:59:00 becomes 24:00:00 too.
void CTimeSect::NormalizeEnd(TimeSection& s)
{
    if (s.endHour == 23 && s.endMinute == 59) {
        s.endHour = 24;
        s.endMinute = 0;
        s.endSecond = 0;
    }
}

void CTimeSect::slot_onBtnOk()
{
    for (int i = 0; i < kDaySections; ++i) {
        const QTime begin = BeginEdit(i)->time();
        const QTime end = EndEdit(i)->time();
        // Compared before the end is normalized, as QTime cannot hold 24:00. Equal times pass. The
        // first bad section stops the loop with the dialog still open and the week table
        // untouched.
        if (begin > end) {
            TourBackup::Ask(m_ports, Tr("Config.tip.The begin time should smaller than the end time"),
                            "Prompt", true, 0);
            return;
        }
        TimeSection& s = m_sections[i];
        s.reserved = 0;
        s.beginHour = begin.hour();
        s.beginMinute = begin.minute();
        s.beginSecond = begin.second();
        s.endHour = end.hour();
        s.endMinute = end.minute();
        s.endSecond = end.second();
        NormalizeEnd(s);
    }
    // Reached only when all sections have passed, so the table never receives part of a day.
    if (m_week) {
        for (int d = 0; d < kWeekDays; ++d)
            if (m_copy[d] || d == m_day)
                for (int i = 0; i < kDaySections; ++i)
                    m_week->day[d][i] = m_sections[i];
    }
    done(1);
}

void CTimeSect::slot_onBtnCancel()
{
    done(0);
}

void CTimeSect::slot_CheckAll()
{
    const bool on = m_ui->m_copyall_checkbox->isChecked();
    for (int d = 0; d < kWeekDays; ++d) {
        // The edited day keeps its tick and flag even when copy-all is cleared.
        if (d == m_day)
            continue;
        DayBox(d)->setChecked(on);
        m_copy[d] = on;
    }
    EnableOtherDays();
}

void CTimeSect::slot_buttonClicked(QAbstractButton* button)
{
    const int day = m_days->id(button);
    if (day < 0 || day >= kWeekDays)
        return;
    m_copy[day] = button->isChecked();
    if (!button->isChecked()) {
        // This does not emit clicked, so slot_CheckAll does not run and the other days keep their
        // ticks.
        m_ui->m_copyall_checkbox->setChecked(false);
        return;
    }
    // Ticking the last missing day ticks copy-all as well; the edited day counts through the flag
    // set in SetWeek.
    bool all = true;
    for (int d = 0; d < kWeekDays; ++d)
        all = all && m_copy[d];
    m_ui->m_copyall_checkbox->setChecked(all);
}
