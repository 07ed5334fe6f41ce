#pragma once
// CSearchResultFrame: the table of the last record or picture search, made on
// a device (device record search panel) or in the local storage index (local
// record search panel). From it the operator plays entries (a
// Series_Play_Info_t through sig_startfilePlayback) or queues them for
// download (DownloadTask records handed to the playback window).
//
// The frame keeps its own copy of each set it lists (one for device results,
// one for local results); a row holds the index of its entry in the copy
// shown, so whatever the registry or the local panel frees later, the rows
// never refer to it. COpratingCell is the cell of the third column with the
// row's "Play" and "Download" links.
//
// GUI thread only; sets from the UI message thread arrive queued.

#include "widgets/TitleDialog.h"

#include "pages/playback/PlaybackMetaTypes.h"
#include "pages/shell/PagePorts.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QToolButton;
class QTableWidget;
struct DownloadTask;

namespace Ui {
class CSearchResultFrame;
}

class COpratingCell : public QWidget
{
    Q_OBJECT
public:
    COpratingCell(int row, QWidget* parent, bool withDownload);
    int Row() const { return m_row; }
    QToolButton* PlayButton() const { return m_play; }
    QToolButton* DownloadButton() const { return m_download; }

signals:
    void play(int row);
    void download(int row);

private slots:
    void onPlay();
    void onDowload();

private:
    int m_row;
    QToolButton* m_play = nullptr;
    QToolButton* m_download = nullptr;
};

class CSearchResultFrame : public CTitleDialog
{
    Q_OBJECT
public:
    using AddDownloadFn = std::function<bool(DownloadTask* task)>;

    explicit CSearchResultFrame(QWidget* parent = nullptr);
    ~CSearchResultFrame() override;

    // The prompt box and where download tasks go (the playback window's
    // AddDownloadTask; a task it refuses is deleted here).
    void SetAsk(AskPort ask) { m_ask = std::move(ask); }
    void SetAddDownload(AddDownloadFn add) { m_addDownload = std::move(add); }

    // True while the local search page is current and the active window idle.
    void SetLocalMode(bool local);
    int Source() const { return m_source; }

    QTableWidget* Table() const;
    int RowCount() const;
    // The entry a row lists (null outside the table).
    const RecordFileInfo* RowEntry(int row) const;
    QString RowText(int row) const;
    COpratingCell* Cell(int row) const;
    void SetRowChecked(int row, bool checked);
    QString SourceText() const;
    QString ChannelText() const;
    QString TimeText() const;
    bool DownloadSelectedShown() const;
    Ui::CSearchResultFrame* Form() const { return m_ui.get(); }

signals:
    void sig_startfilePlayback(Series_Play_Info_t info);
    void sig_ShowDevQueryResult();

public slots:
    void slot_onSearched(long deviceId, int channel, QString timeText, int source);
    void slot_onSelectAll(bool checked);
    void slot_InsertRecords(VG_Record_Result_Info set);
    void slot_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int searchId);
    void slot_btnPlay(int row);
    void slot_btnDown(int row);
    void slot_PlayAll();
    void slot_DownAll();
    void slot_ClearResult();

protected slots:
    void resizeHeader(int pos, int index);
    void resizeHeader(QList<int>& sizes, bool adjust);
    void resizeHeader(QList<int>& sizes);

private:
    void FillTable(bool local);
    void ClearTable();
    // The rows a request takes: the row, or every checked row (row -1).
    std::vector<int> ChosenRows(int row) const;
    bool IsPictureSelection(int row) const;
    void PlaySelectedRecords(int row);
    void ShowSelectedPicture(int row);
    void Prompt(const char* key);
    const std::vector<RecordFileInfo>& Shown() const { return m_shownLocal ? m_localSet : m_deviceSet; }

    std::unique_ptr<Ui::CSearchResultFrame> m_ui;
    int m_source = 0;
    QString m_localChannelText;
    QString m_deviceChannelText;
    QString m_localTimeText;
    QString m_deviceTimeText;
    std::vector<RecordFileInfo> m_localSet;
    std::vector<RecordFileInfo> m_deviceSet;
    bool m_shownLocal = false;
    AskPort m_ask;
    AddDownloadFn m_addDownload;
};
